// The settings dialog's "Aliases" tab.
#include "settings_dialog_fixture.h"

#include "obs_bridge/alias_tools.h"
#include "paths/paths.h"
#include "paths/json_file.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::read_file;
using vexo::test::SettingsDialogTest;
using vexo::test::write_file;

namespace {

class AliasTabTest : public SettingsDialogTest {
protected:
    // The base SetUp runs first, then load() and open(); the alias list is looked up only after
    // open(), so list_ points into the dialog this test drives.
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        load();
        open();
        list_ = widget<QListWidget>("alias_list");
    }

    // Collects the list's texts in row order; an empty list gives an empty QStringList, which is
    // what the refused adds below compare against.
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < list_->count(); ++i)
            texts << list_->item(i)->text();
        return texts;
    }
    // Clearing first makes the list hold exactly these rows, since addItems alone would append
    // after any earlier ones.
    void set_items(const QStringList& texts)
    {
        list_->clear();
        list_->addItems(texts);
    }
    // The last question the dialog asked, as "kind|title|text".
    QString last_asked() const
    {
        // With nothing asked, the result is an empty string, so a comparison fails plainly instead
        // of calling back() on an empty container.
        if (host_->asked.empty())
            return {};
        const auto& a = host_->asked.back();
        // For example, an information box titled "Add alias" reads "information|Add alias|Pick a
        // running process from the dropdown first.".
        return a.kind + "|" + a.title + "|" + a.text;
    }

    QListWidget* list_ = nullptr;
};

}  // namespace

TEST_F(AliasTabTest, PickerListsTheRunningProgramsInOrder)
{
    auto* picker = widget<QComboBox>("process_combo");
    // The picker is moved to its last row first, so the check that refresh puts it back on row 0
    // cannot pass by accident.
    picker->setCurrentIndex(picker->count() - 1);
    dialog_->on_alias_refresh_processes();
    EXPECT_EQ(picker->currentIndex(), 0);
    // This test's own program is among them, by its file name with its path as data.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const int index = picker->findData(QString::fromStdString(self.string()));
    // The index must be above 0, not merely found: row 0 is not one of the programs, which is also
    // why the order check below starts by comparing rows 1 and 2.
    ASSERT_GT(index, 0);
    EXPECT_EQ(picker->itemText(index), QString::fromStdString(self.filename().string()));
    // Neighbouring rows must be in non-decreasing order, ignoring case, so "bash" may come before
    // "Xorg".
    for (int i = 2; i < picker->count(); ++i)
        EXPECT_LE(picker->itemText(i - 1).compare(picker->itemText(i), Qt::CaseInsensitive), 0);
}

TEST_F(AliasTabTest, AddFromPickerNeedsAProgramAndAName)
{
    auto* picker = widget<QComboBox>("process_combo");
    auto* name = widget<QLineEdit>("alias_name_edit");
    name->setText("Game");
    // The picker is still on its first row, so the program check fails even though a name is
    // given.
    dialog_->on_alias_add_from_picker();
    EXPECT_EQ(last_asked(),
              "information|Add alias|Pick a running process from the dropdown first.");

    const QString self = QString::fromStdString(fs::read_symlink("/proc/self/exe").string());
    picker->setCurrentIndex(picker->findData(self));
    ASSERT_GT(picker->currentIndex(), 0);
    // A name of only spaces counts as no name.
    name->setText("   ");
    dialog_->on_alias_add_from_picker();
    EXPECT_EQ(last_asked(), "information|Add alias|Enter a display name for the alias.");
    // Neither refused attempt adds a row.
    EXPECT_TRUE(items().isEmpty());

    // Clearing the recorded questions lets the next check prove that the successful add asks
    // nothing.
    host_->asked.clear();
    name->setText(QString::fromUtf8("  My Gäme  "));
    dialog_->on_alias_add_from_picker();
    EXPECT_TRUE(host_->asked.empty());
    // The name is trimmed, "  My Gäme  " becoming "My Gäme", and joined to the program's path with
    // " > ".
    EXPECT_EQ(items(), QStringList{self + QString::fromUtf8(" > My Gäme")});
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(picker->currentData().toString(), self);  // the picker keeps its choice
}

TEST_F(AliasTabTest, AddManuallyAsksForAFileThenAName)
{
    // Each chooser takes the next answer from host_->files; an empty string stands for a cancelled
    // chooser.
    host_->files = {""};  // chooser cancelled: no name is asked for
    dialog_->on_alias_add_manual();
    ASSERT_EQ(host_->asked.size(), 1u);
    EXPECT_EQ(host_->asked[0].kind, "open");
    EXPECT_EQ(host_->asked[0].title, "Pick exe");
    EXPECT_EQ(host_->asked[0].start, "");
    EXPECT_EQ(host_->asked[0].filter, "All files (*)");  // Linux programs have no extension

    // The three calls pair the files with the text answers in order: x with a cancelled prompt, y
    // with a blank name, z with "  Zed Ω ", so only z is added, as "Zed Ω".
    host_->files = {"/games/x/run", "/games/y/run", "/games/z/run"};
    host_->texts = {std::nullopt, QString("   "), QString::fromUtf8("  Zed Ω ")};
    for (int i = 0; i < 3; ++i)
        dialog_->on_alias_add_manual();
    // The last question is z's name prompt, which starts empty.
    EXPECT_EQ(host_->asked.back().kind, "text");
    EXPECT_EQ(host_->asked.back().title, "Display name");
    EXPECT_EQ(host_->asked.back().text, "Name to use:");
    EXPECT_EQ(host_->asked.back().start, "");
    EXPECT_EQ(items(), QStringList{QString::fromUtf8("/games/z/run > Zed Ω")});
}

TEST_F(AliasTabTest, EditRemoveAndReorder)
{
    set_items({"a > A", "b > B", "c > C"});
    // Row -1 leaves the list with no current item.
    list_->setCurrentRow(-1);
    // The edit is reached by clicking the button with this tooltip, so the button's connection is
    // tested as well as the edit itself.
    const auto edit = [this] {
        for (auto* button : dialog_->findChildren<QAbstractButton*>()) {
            if (button->toolTip() == "Edit selected alias")
                button->click();
        }
    };
    edit();  // no current item: nothing asked
    EXPECT_TRUE(host_->asked.empty());

    list_->setCurrentRow(1);
    // The three edits take these answers in turn: blank text and a cancelled prompt leave row 1
    // alone, and only the third replaces it.
    host_->texts = {QString("  "), std::nullopt, QString("b2 > B2")};
    edit();
    edit();
    EXPECT_EQ(items(), (QStringList{"a > A", "b > B", "c > C"}));
    edit();
    EXPECT_EQ(host_->asked.back().title, "Edit alias");
    EXPECT_EQ(host_->asked.back().text, "Format: C:\\path\\to\\game.exe > Display Name");
    // The prompt starts from the current row's text.
    EXPECT_EQ(host_->asked.back().start, "b > B");
    EXPECT_EQ(items(), (QStringList{"a > A", "b2 > B2", "c > C"}));

    // Each step selects a row, calls a slot and gives the expected rows and current row; a
    // negative current means the current row is not checked.
    const struct {
        int row;
        void (SettingsDialog::*slot)();
        QStringList after;
        int current;
    } steps[] = {
        {0, &SettingsDialog::on_alias_move_up, {"a > A", "b2 > B2", "c > C"}, 0},
        {2, &SettingsDialog::on_alias_move_down, {"a > A", "b2 > B2", "c > C"}, 2},
        {2, &SettingsDialog::on_alias_move_up, {"a > A", "c > C", "b2 > B2"}, 1},
        {0, &SettingsDialog::on_alias_move_down, {"c > C", "a > A", "b2 > B2"}, 1},
        {1, &SettingsDialog::on_alias_remove, {"c > C", "b2 > B2"}, -2},
    };
    // Traced: moving row 0 up and the last row down change nothing; c then moves up past b2, a
    // moves down past c, and removing row 1 drops a.
    for (const auto& step : steps) {
        list_->setCurrentRow(step.row);
        (dialog_.get()->*step.slot)();
        // The step's row is printed with any failure.
        EXPECT_EQ(items(), step.after) << step.row;
        if (step.current >= 0)
            EXPECT_EQ(list_->currentRow(), step.current);
    }
    // Clearing the selection may leave the current row set, yet remove must leave both rows.
    list_->clearSelection();
    dialog_->on_alias_remove();
    EXPECT_EQ(items().size(), 2);
}

// An item without '>' is not exported; one with nothing before it is, with an
// empty path, and an import skips that one again.
TEST_F(AliasTabTest, ExportThenImport)
{
    // The export goes into a directory with a non-ASCII name, to check that such a path survives
    // the trip through QString.
    const QString file = QString::fromStdString((dir_ / "Экспорт" / "vexo-aliases.json").string());
    fs::create_directories(dir_ / "Экспорт");
    // The three rows show the export's rules: spaces around the path and the name are trimmed, a
    // row without '>' is dropped, and "> Orphan" is written with an empty path.
    set_items({QString::fromUtf8("  /games/Ünï/run  >  Ünï Game  "), "no separator", "> Orphan"});
    host_->files = {file};
    dialog_->on_alias_export();
    // Only the save chooser is asked, so a successful export shows no message.
    ASSERT_EQ(host_->asked.size(), 1u);  // the chooser; success shows no message
    EXPECT_EQ(host_->asked[0].kind, "save");
    EXPECT_EQ(host_->asked[0].title, "Export aliases");
    EXPECT_EQ(host_->asked[0].start, "vexo-aliases.json");
    EXPECT_EQ(host_->asked[0].filter, "JSON (*.json)");

    const QJsonArray array =
        vexo::queue::read_json_file(vexo::paths::path_from_qstring(file)).array();
    // Three rows give two entries, because the row without a separator is missing.
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array.at(0).toObject().value("path").toString(), QString::fromUtf8("/games/Ünï/run"));
    EXPECT_EQ(array.at(0).toObject().value("alias").toString(), QString::fromUtf8("Ünï Game"));
    EXPECT_EQ(array.at(1).toObject().value("path").toString(), "");
    EXPECT_EQ(array.at(1).toObject().value("alias").toString(), "Orphan");

    // Importing appends, also when the same file comes twice.
    set_items({"kept > Kept"});
    // Two file answers serve the two imports that follow.
    host_->files = {file, file};
    dialog_->on_alias_import();
    // One alias is counted, since the entry with an empty path is skipped.
    EXPECT_EQ(last_asked(), "information|Import complete|Imported 1 aliases.");
    dialog_->on_alias_import();
    // The second import appends the same alias again; duplicates are kept.
    EXPECT_EQ(items(), (QStringList{"kept > Kept", QString::fromUtf8("/games/Ünï/run > Ünï Game"),
                                    QString::fromUtf8("/games/Ünï/run > Ünï Game")}));
}

TEST_F(AliasTabTest, ImportReportsUnusableFilesAndCountsWhatItAdds)
{
    set_items({"kept > Kept"});
    // Each case's file content and the message its import must show.
    const struct {
        const char* content;  // null: no such file
        const char* message;
    } cases[] = {
        {nullptr, "warning|Import failed|Could not parse %1"},
        {R"({"path": "/a", "alias": "A"})", "warning|Import failed|Could not parse %1"},
        {"not json", "warning|Import failed|Could not parse %1"},
        {"[]", "information|Import complete|Imported 0 aliases."},
        {R"([{"path": "", "alias": "Orphan"}, {"path": "/x", "alias": 1}])",
         "information|Import complete|Imported 0 aliases."},
    };
    // Each case gets its own file name, so a missing-file case cannot read an earlier case's file.
    int n = 0;
    for (const auto& c : cases) {
        const fs::path path = dir_ / ("import" + std::to_string(n++) + ".json");
        // A null content leaves the file unwritten, so the import finds no file.
        if (c.content)
            write_file(path, c.content);
        const QString file = QString::fromStdString(path.string());
        host_->files = {file};
        dialog_->on_alias_import();
        // The %1 in the expected message is replaced by the file's path.
        EXPECT_EQ(last_asked(), QString::fromUtf8(c.message).arg(file));
        // No case changes the list: an unparsable file, an object instead of an array, an empty
        // array, and entries with an empty path or a non-string alias all leave it as it was.
        EXPECT_EQ(items(), QStringList{"kept > Kept"});
    }
    host_->asked.clear();
    host_->files = {""};  // cancelled
    dialog_->on_alias_import();
    // A cancelled chooser is the only question asked, with no message after it.
    EXPECT_EQ(host_->asked.size(), 1u);
}

// A full disk: the "Export failed" warning, and the older export file survives.
TEST_F(AliasTabTest, ExportOnAFullDiskWarnsAndKeepsTheOlderFile)
{
    vexo::test::SmallTmpfs disk(64);
    // Without the right to mount a tmpfs, the test is skipped rather than failed.
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    const fs::path path = disk.path() / "vexo-aliases.json";
    // The older file is written directly, before the disk is filled.
    ASSERT_TRUE(export_aliases(path, {{"/games/old", "Old"}}));
    const std::string before = read_file(path);
    disk.fill();

    QStringList many;
    // Four hundred rows with long padded paths make an export that no longer fits once the disk is
    // full.
    for (int i = 0; i < 400; ++i)
        many << QString("/games/%1/run > Game %1").arg(QString(60, 'x') + QString::number(i));
    set_items(many);
    const QString file = QString::fromStdString(path.string());
    host_->files = {file};
    dialog_->on_alias_export();
    EXPECT_EQ(last_asked(), "warning|Export failed|Could not write to " + file);
    // The older file is still byte for byte what it was, so the failed export did not write over
    // it.
    EXPECT_EQ(read_file(path), before);
    // The list is left as it was.
    EXPECT_EQ(items().size(), 400);
}
