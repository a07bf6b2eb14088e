// The editor settings store, its file and its dialog.
#include "editor/ui/editor_files.h"
#include "editor/ui/editor_settings.h"
#include "editor/ui/editor_settings_dialog.h"
#include "editor_ui/hooked_dialogs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <optional>

using namespace vexo::editor;
using vexo::test::read_file;
using vexo::test::write_file;

namespace {

// Each test gets a fresh temporary folder as LOCALAPPDATA and a singleton reset to defaults both
// before and after it. No test sees another's values or files, and the settings and popup files it
// reads land inside that folder.
class EditorSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set in SetUp rather than in the member list. Declared after `dir`, it is destroyed
        // first, so the variable is restored before the folder goes away.
        data_env.emplace("LOCALAPPDATA", (dir / "data").string());
        // Assigning a default-constructed value resets every field of the shared store at once.
        EditorSettings::instance() = EditorSettings{};
    }
    void TearDown() override { EditorSettings::instance() = EditorSettings{}; }

    // The settings file as a JSON object. A file that does not parse as an object gives an empty
    // object, so a size check fails rather than crashing.
    static QJsonObject stored()
    {
        return QJsonDocument::fromJson(
                   QByteArray::fromStdString(read_file(EditorSettings::settings_file())))
            .object();
    }

    vexo::test::TempDir dir;
    std::optional<vexo::test::ScopedEnv> data_env;
};

}  // namespace

TEST_F(EditorSettingsTest, SaveWritesAll19KeysAndLoadGivesThemBack)
{
    EditorSettings& s = EditorSettings::instance();
    ASSERT_TRUE(s.save());
    const QJsonObject defaults = stored();
    // Defaults alone already fill every key: save writes all 19 even when nothing was changed.
    EXPECT_EQ(defaults.size(), 19);
    // QJsonObject::keys() comes back sorted, so the expected list is alphabetical and not in field
    // order.
    EXPECT_EQ(
        defaults.keys(),
        QStringList({"audio_muted", "autosave_interval_s", "autosave_project",
                     "check_updates_on_start", "default_codec_preset", "default_filename_template",
                     "default_output_dir", "default_speed", "faststart_remux",
                     "open_folder_after_save", "recent_projects", "recent_projects_cap",
                     "show_pending_strip", "show_waveform", "snap_to_keyframes", "theme_variant",
                     "trim_mode_default", "upload_after_save", "volume_pct"}));
    EXPECT_TRUE(defaults["recent_projects"].isArray());
    // A newline followed by four spaces and a quote shows the file is written indented, one key
    // per line.
    EXPECT_NE(read_file(EditorSettings::settings_file()).find("\n    \""), std::string::npos);

    // A separate instance saves and the singleton loads. This proves load replaces the singleton's
    // fields from the file rather than keeping its own.
    EditorSettings changed;
    changed.default_output_dir = "D:/Clips ü";
    changed.default_filename_template = "%NAME";
    changed.open_folder_after_save = true;
    changed.trim_mode_default = 1;
    changed.snap_to_keyframes = false;
    changed.default_codec_preset = "-crf 18";
    changed.volume_pct = 150;
    changed.default_speed = 1.25;
    changed.theme_variant = "Cyan_Muted";
    changed.autosave_interval_s = 5;
    // Longer than its cap: stored and loaded in full.
    changed.recent_projects = {"a", "b", "c"};
    changed.recent_projects_cap = 2;
    ASSERT_TRUE(changed.save());
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.default_output_dir, "D:/Clips ü");
    EXPECT_EQ(s.default_filename_template, "%NAME");
    EXPECT_TRUE(s.open_folder_after_save);
    EXPECT_EQ(s.trim_mode_default, 1);
    EXPECT_FALSE(s.snap_to_keyframes);
    EXPECT_EQ(s.default_codec_preset, "-crf 18");
    EXPECT_EQ(s.volume_pct, 150);
    EXPECT_EQ(s.default_speed, 1.25);
    EXPECT_EQ(s.theme_variant, "Cyan_Muted");
    EXPECT_EQ(s.autosave_interval_s, 5);
    EXPECT_EQ(s.recent_projects, QStringList({"a", "b", "c"}));
    EXPECT_EQ(s.recent_projects_cap, 2);
}

// Each key counts only when its JSON type matches the field. A mistyped key leaves the field as it
// was: "kept" stays, 1.5 is no integer so trim mode keeps its default 0, and the string "yes"
// leaves audio_muted false.
TEST_F(EditorSettingsTest, LoadTakesOnlyWellTypedKeys)
{
    EditorSettings& s = EditorSettings::instance();
    s.default_output_dir = "kept";
    s.recent_projects = {"old"};
    write_file(EditorSettings::settings_file(),
               R"({"volume_pct": 80, "default_output_dir": 5, "trim_mode_default": 1.5,
                   "recent_projects": ["a", 3, "b"], "audio_muted": "yes"})");
    EXPECT_TRUE(s.load());
    EXPECT_EQ(s.volume_pct, 80);
    EXPECT_EQ(s.default_output_dir, "kept");
    EXPECT_EQ(s.trim_mode_default, 0);
    // Inside the array only strings are taken: ["a", 3, "b"] gives a and b.
    EXPECT_EQ(s.recent_projects, QStringList({"a", "b"}));
    EXPECT_FALSE(s.audio_muted);

    write_file(EditorSettings::settings_file(), R"({"volume_pct": 70})");
    EXPECT_TRUE(s.load());
    // Unlike the other fields, the recent list is emptied when its key is absent.
    EXPECT_TRUE(s.recent_projects.isEmpty());

    write_file(EditorSettings::settings_file(), "[1]");
    // A top-level array is refused as a whole: load fails and volume keeps the 70 of the load
    // before.
    EXPECT_FALSE(s.load());
    EXPECT_EQ(s.volume_pct, 70);
}

// With no settings file, load reads the older popup preferences once. It takes the keys found
// there, writes the full settings file and deletes the popup file, yet still returns false because
// no settings file was read.
TEST_F(EditorSettingsTest, FirstLoadTakesThePopupPreferencesOver)
{
    EditorSettings& s = EditorSettings::instance();
    // Neither file: nothing changes, nothing is written.
    EXPECT_FALSE(s.load());
    // A failed load with nothing to migrate must not create a settings file.
    EXPECT_FALSE(std::filesystem::exists(EditorSettings::settings_file()));

    // Not an object: it stays where it is.
    write_file(popup_prefs_file(), "[]");
    // An unusable popup file is neither migrated nor deleted.
    EXPECT_FALSE(s.load());
    EXPECT_TRUE(std::filesystem::exists(popup_prefs_file()));

    write_file(popup_prefs_file(),
               R"({"open_folder_after_save":true,"upload_after_save":true,"volume_pct":35})");
    EXPECT_FALSE(s.load());
    EXPECT_TRUE(s.open_folder_after_save);
    EXPECT_TRUE(s.upload_after_save);
    EXPECT_EQ(s.volume_pct, 35);
    // A key absent from the popup file keeps its default.
    EXPECT_FALSE(s.audio_muted);
    EXPECT_FALSE(std::filesystem::exists(popup_prefs_file()));
    const QJsonObject written = stored();
    EXPECT_EQ(written.size(), 19);
    EXPECT_EQ(written["volume_pct"].toInt(), 35);
    // Keys the popup file never had are written with their defaults, here autosave on.
    EXPECT_TRUE(written["autosave_project"].toBool());
}

// On a full volume neither load nor save can write. The popup file must then survive byte for
// byte, so it is removed only after the settings file is written.
TEST_F(EditorSettingsTest, PopupPreferencesSurviveAFailedWrite)
{
    vexo::test::SmallTmpfs volume(64);
    // Mounting needs root, so the test is skipped rather than failed elsewhere.
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    vexo::test::ScopedEnv on_volume("LOCALAPPDATA", volume.path().string());
    const std::string prefs = R"({"volume_pct":35,"audio_muted":true})";
    write_file(popup_prefs_file(), prefs);
    volume.fill();
    EditorSettings& s = EditorSettings::instance();
    EXPECT_FALSE(s.load());
    EXPECT_FALSE(s.save());
    EXPECT_EQ(read_file(popup_prefs_file()), prefs);
    EXPECT_FALSE(std::filesystem::exists(EditorSettings::settings_file()));
}

TEST_F(EditorSettingsTest, DialogShowsTheStoreAndOkSavesIt)
{
    EditorSettings& s = EditorSettings::instance();
    // The slider clamps 150 to its maximum of 100, and pressing Ok stores that 100.
    s.volume_pct = 150;        // above the slider's range
    // The theme is matched with its letter case, so "cyan" finds no row and the combo falls back
    // to index 0.
    s.theme_variant = "cyan";  // another letter case: no row
    s.recent_projects = {"p1.vexoproj", "p2.vexoproj"};
    s.trim_mode_default = 1;
    s.default_speed = 2.5;
    EditorSettingsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Editor Settings");
    // The dialog opens at a fixed 640 by 720.
    EXPECT_EQ(dialog.size(), QSize(640, 720));
    EXPECT_EQ(dialog.volume_slider->value(), 100);
    EXPECT_EQ(dialog.theme_combo->currentIndex(), 0);
    EXPECT_EQ(dialog.theme_combo->count(), 15);
    EXPECT_EQ(dialog.theme_combo->itemData(7).toString(), "Purple_Muted");
    EXPECT_EQ(dialog.trim_mode_combo->currentText(), "Keyframe (stream-copy at IDR)");
    EXPECT_EQ(dialog.speed_spin->value(), 2.5);
    EXPECT_EQ(dialog.recent_list->count(), 2);

    // The volume label follows the slider.
    auto* label = dialog.volume_slider->parentWidget()->findChild<QLabel*>();
    dialog.volume_slider->setValue(0);
    EXPECT_EQ(label->text(), "0%");
    dialog.volume_slider->setValue(100);
    EXPECT_EQ(label->text(), "100%");

    // Browse: cancelled keeps the text, an answer replaces it.
    QStringList answers = {"", "/clips/out"};
    // Answers are taken in order: the first empty answer is a cancel and leaves the field alone,
    // the second replaces it.
    vexo::test::HookedDialogs dialogs;
    dialogs.on_directory = [&](QWidget*, const QString& caption, const QString&) {
        EXPECT_EQ(caption, "Default output directory");
        return answers.takeFirst();
    };
    // Without this call the Browse button would open a real directory dialog.
    dialog.set_dialog_host(dialogs);
    dialog.output_dir_edit->setText("/before");
    QTest::mouseClick(dialog.browse_button, Qt::LeftButton);
    EXPECT_EQ(dialog.output_dir_edit->text(), "/before");
    QTest::mouseClick(dialog.browse_button, Qt::LeftButton);
    EXPECT_EQ(dialog.output_dir_edit->text(), "/clips/out");

    // Clearing empties only the list on screen. The store is cleared on Ok here and left as it was
    // on Cancel in the next test.
    QTest::mouseClick(dialog.clear_recent_button, Qt::LeftButton);
    EXPECT_EQ(dialog.recent_list->count(), 0);
    // Index 13 holds the Mono theme, which Ok stores and writes.
    dialog.theme_combo->setCurrentIndex(13);
    // Counted before Ok: accepting emits settingsChanged exactly once.
    int signalled = 0;
    QObject::connect(&dialog, &EditorSettingsDialog::settingsChanged, [&] { ++signalled; });
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(s.volume_pct, 100);
    EXPECT_EQ(s.theme_variant, "Mono");
    EXPECT_EQ(s.default_output_dir, "/clips/out");
    EXPECT_TRUE(s.recent_projects.isEmpty());
    const QJsonObject written = stored();
    EXPECT_EQ(written.size(), 19);
    EXPECT_EQ(written["theme_variant"].toString(), "Mono");
}

// Cancel keeps the store as it was and writes no file, even after the recent list on screen was
// cleared.
TEST_F(EditorSettingsTest, DialogCancelKeepsStoreAndFile)
{
    EditorSettings& s = EditorSettings::instance();
    s.recent_projects = {"p1"};
    s.theme_variant = "Amber";
    EditorSettingsDialog dialog(nullptr);
    EXPECT_EQ(dialog.theme_combo->currentText(), "Amber");
    QTest::mouseClick(dialog.clear_recent_button, Qt::LeftButton);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(s.recent_projects, QStringList({"p1"}));
    EXPECT_FALSE(std::filesystem::exists(EditorSettings::settings_file()));
}
