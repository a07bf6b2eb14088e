/*
 * Drives the settings dialog through SettingsDialogTest. load fills the shared settings object,
 * optionally from JSON, and open builds a dialog. widget finds controls by object name, press
 * clicks a button-box button, and host_ records the message and file boxes the dialog asks for.
 * The tests cover the defaults shown, OK writing every control to the settings object and file,
 * Cancel writing nothing, and a failed save being reported only after the dialog closes. They also
 * cover out-of-range stored numbers, the format preview and the browse buttons.
 */
#include "settings_dialog_fixture.h"
#include "warning_lines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <obs.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::SettingsDialogTest;

namespace {

// Object names of every check box and line edit, so tests can flip or fill all of them and check
// that each one round-trips.
const char* const kChecks[] = {
    "faststart_check",      "save_to_folder_check", "create_links_check",
    "notify_success_check", "notify_failure_check", "popup_success_check",
    "popup_failure_check",  "rename_prompt_check",  "rename_use_token_check",
    "rename_full_check",    "restart_buffer_check",
};
const char* const kEdits[] = {"base_path_edit", "template_edit", "links_folder_edit",
                              "notify_success_path_edit", "notify_failure_path_edit"};

// A settings object read back from the file, released at scope end.
struct FileData {
    explicit FileData(const fs::path& file)
        : data(obs_data_create_from_json_file(file.string().c_str()))
    {
    }
    ~FileData() { obs_data_release(data); }
    // Tests assert this is non-null before reading from it.
    obs_data_t* data;
};

}  // namespace

TEST_F(SettingsDialogTest, OpensWithTheDefaults)
{
    load();
    SettingsDialog& dialog = open();
    EXPECT_EQ(dialog.windowTitle(), "Vexo Clips Settings");
    auto* tabs = widget<QTabWidget>("settings_tabs");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Clip Settings", "Sound", "Popup", "Aliases", "Other"}));

    EXPECT_TRUE(widget<QRadioButton>("naming_most_recorded_radio")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("naming_app_radio")->isChecked());
    // The template field shows the default template text.
    EXPECT_EQ(widget<QLineEdit>("template_edit")->text(), "%NAME %m.%d %H-%M-%S");
    EXPECT_TRUE(widget<QRadioButton>("path_full_radio")->isChecked());
    EXPECT_EQ(widget<QSpinBox>("restart_loop_spin")->value(), 1800);
    // Only these four check boxes start ticked. Every edit except the template starts empty.
    const QStringList checked_by_default = {"faststart_check", "save_to_folder_check",
                                            "rename_prompt_check", "rename_full_check"};
    for (const char* name : kChecks)
        EXPECT_EQ(widget<QCheckBox>(name)->isChecked(), checked_by_default.contains(name)) << name;
    for (const char* name : kEdits) {
        if (QLatin1String(name) != QLatin1String("template_edit"))
            EXPECT_EQ(widget<QLineEdit>(name)->text(), "") << name;
    }
    EXPECT_EQ(widget<QListWidget>("alias_list")->count(), 0);
    auto* picker = widget<QComboBox>("process_combo");
    ASSERT_GT(picker->count(), 1);  // the placeholder and at least this test
    EXPECT_EQ(picker->itemText(0), "- select a running process -");
    // The placeholder carries empty data, so picking it selects no process.
    EXPECT_EQ(picker->itemData(0).toString(), "");
}

TEST_F(SettingsDialogTest, OkWritesEveryControlButNeverAutoUpdate)
{
    load();
    open();
    for (const char* name : kChecks) {
        auto* check = widget<QCheckBox>(name);
        check->setChecked(!check->isChecked());
    }
    for (const char* name : kEdits)
        widget<QLineEdit>(name)->setText(QString::fromUtf8("/Ünïcode/") + name);
    widget<QRadioButton>("naming_scene_radio")->setChecked(true);
    widget<QRadioButton>("path_file_radio")->setChecked(true);
    widget<QSpinBox>("restart_loop_spin")->setValue(3600);
    auto* aliases = widget<QListWidget>("alias_list");
    aliases->addItem("/games/a > A");
    aliases->addItem(QString::fromUtf8("no separator at all — kept"));
    press(QDialogButtonBox::Ok);
    // Runs any box posted after the dialog closed. host_->asked staying empty shows that a
    // successful save reports nothing.
    deliver_queued_boxes();

    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_TRUE(host_->asked.empty());
    ASSERT_TRUE(fs::exists(settings_file()));
    FileData file(settings_file());
    ASSERT_NE(file.data, nullptr);
    // The scene radio is stored as naming mode 2 and the file-only path display as 3.
    EXPECT_EQ(obs_data_get_int(file.data, keys::kNamingMode), 2);
    EXPECT_EQ(obs_data_get_int(file.data, keys::kPopupPathDisplayMode), 3);
    EXPECT_EQ(obs_data_get_int(file.data, keys::kRestartBufferLoop), 3600);
    EXPECT_STREQ(obs_data_get_string(file.data, keys::kFilenameTemplate), "/Ünïcode/template_edit");
    EXPECT_STREQ(obs_data_get_string(file.data, keys::kNotifyOnFailurePath),
                 "/Ünïcode/notify_failure_path_edit");
    EXPECT_FALSE(obs_data_get_bool(file.data, keys::kFaststartRemux));
    EXPECT_TRUE(obs_data_get_bool(file.data, keys::kCreateLinks));
    EXPECT_TRUE(obs_data_get_bool(file.data, keys::kRestartBuffer));
    // Auto-update gets no user value, neither in the file nor in the live settings object.
    EXPECT_FALSE(obs_data_has_user_value(file.data, keys::kAutoUpdate));
    EXPECT_FALSE(obs_data_has_user_value(data(), keys::kAutoUpdate));

    // The same settings object, so a new dialog shows the same values.
    open();
    for (const char* name : kChecks) {
        // Exactly the check boxes that were off by default, since every box was flipped before OK.
        const QStringList now_checked = {"create_links_check",   "notify_success_check",
                                         "notify_failure_check", "popup_success_check",
                                         "popup_failure_check",  "rename_use_token_check",
                                         "restart_buffer_check"};
        EXPECT_EQ(widget<QCheckBox>(name)->isChecked(), now_checked.contains(name)) << name;
    }
    for (const char* name : kEdits)
        EXPECT_EQ(widget<QLineEdit>(name)->text(), QString::fromUtf8("/Ünïcode/") + name);
    EXPECT_TRUE(widget<QRadioButton>("naming_scene_radio")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>("path_file_radio")->isChecked());
    EXPECT_EQ(widget<QSpinBox>("restart_loop_spin")->value(), 3600);
    aliases = widget<QListWidget>("alias_list");
    ASSERT_EQ(aliases->count(), 2);
    EXPECT_EQ(aliases->item(0)->text(), "/games/a > A");
    EXPECT_EQ(aliases->item(1)->text(), QString::fromUtf8("no separator at all — kept"));
    // Only the parseable item reaches the pipeline.
    ASSERT_EQ(PluginSettings::instance().aliases().size(), 1u);
}

// OK on a full disk: the dialog closes, then a box says where and why, and the changes stay
// in effect while the file keeps what it had. With room again, OK saves and says nothing.
TEST_F(SettingsDialogTest, OkThatCannotSaveTellsWhyOnceTheDialogHasClosed)
{
    vexo::test::SmallTmpfs disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    // The tmpfs becomes the current directory. The stored settings file is written there and
    // loaded, then the disk is filled so the next save fails.
    vexo::test::ScopedCurrentDir cd(disk.path());
    const fs::path file = disk.path() / kSettingsFileName;
    const std::string stored = R"({"clips_naming_mode": 0})";
    vexo::test::write_file(file, stored);
    load_plugin_settings();
    disk.fill();

    open();
    widget<QRadioButton>("naming_scene_radio")->setChecked(true);
    vexo::test::WarningLines warnings;
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_TRUE(host_->asked.empty());  // not from inside the OK button's signal
    deliver_queued_boxes();
    ASSERT_EQ(host_->asked.size(), 1u);
    EXPECT_EQ(host_->asked[0].kind, "warning");
    EXPECT_EQ(host_->asked[0].title, "Settings not saved");
    EXPECT_EQ(host_->asked[0].text,
              "The settings could not be saved to vexo-clips-settings.json\n\n"
              "Reason: No space left on device\n\n"
              "They stay in effect until OBS Studio quits.");
    EXPECT_NE(warnings.all().find("[vexo-clips-plugin] could not save the settings to "
                                  "vexo-clips-settings.json: No space left on device"),
              std::string::npos)
        << warnings.all();
    // The new naming mode is live in memory while the file still holds the stored JSON.
    EXPECT_EQ(PluginSettings::instance().naming_mode(), 2);
    EXPECT_EQ(vexo::test::read_file(file), stored);

    // With room again, OK saves the naming mode and asks nothing.
    disk.free();
    open();
    press(QDialogButtonBox::Ok);
    deliver_queued_boxes();
    EXPECT_TRUE(host_->asked.empty());
    FileData saved(file);
    ASSERT_NE(saved.data, nullptr);
    EXPECT_EQ(obs_data_get_int(saved.data, keys::kNamingMode), 2);
}

TEST_F(SettingsDialogTest, CancelWritesNothing)
{
    // Every control is changed before Cancel. The JSON of the live object and the file bytes must
    // both stay as they were.
    load(R"({"clips_naming_mode": 0, "aliases_list": [{"value": "/a > A"}]})");
    const std::string before = obs_data_get_json(data());
    const std::string file_before = vexo::test::read_file(settings_file());
    open();
    for (const char* name : kChecks)
        widget<QCheckBox>(name)->toggle();
    for (const char* name : kEdits)
        widget<QLineEdit>(name)->setText("changed");
    widget<QRadioButton>("naming_scene_radio")->setChecked(true);
    widget<QSpinBox>("restart_loop_spin")->setValue(5);
    widget<QListWidget>("alias_list")->clear();
    press(QDialogButtonBox::Cancel);

    EXPECT_EQ(changes_, 0);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(obs_data_get_json(data()), before);
    EXPECT_EQ(vexo::test::read_file(settings_file()), file_before);
}

// Clearing the template stores an empty user value rather than removing the key. Reopening the
// dialog shows the default text in its place.
TEST_F(SettingsDialogTest, AnEmptiedTemplateIsStoredEmptyAndShownAsTheDefault)
{
    load(R"({"clips_filename_template": "%NAME"})");
    open();
    EXPECT_EQ(widget<QLineEdit>("template_edit")->text(), "%NAME");
    widget<QLineEdit>("template_edit")->clear();
    press(QDialogButtonBox::Ok);
    EXPECT_TRUE(obs_data_has_user_value(data(), keys::kFilenameTemplate));
    EXPECT_STREQ(obs_data_get_string(data(), keys::kFilenameTemplate), "");
    open();
    EXPECT_EQ(widget<QLineEdit>("template_edit")->text(), "%NAME %m.%d %H-%M-%S");
}

// Stored numbers outside the controls' ranges: no radio button, a clamped spin box.
TEST_F(SettingsDialogTest, OutOfRangeNumbers)
{
    const struct {
        const char* json;
        int shown_loop;
    } cases[] = {
        {R"({"clips_naming_mode": 7, "prop_popup_path_display_mode": 9,
             "restart_buffer_loop": 100000})",
         86400},
        {R"({"clips_naming_mode": -1, "prop_popup_path_display_mode": -3,
             "restart_buffer_loop": -5})",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        load(c.json);
        open();
        for (const char* name :
             {"naming_app_radio", "naming_most_recorded_radio", "naming_scene_radio",
              "path_full_radio", "path_folder_file_radio", "path_folder_radio", "path_file_radio"})
            EXPECT_FALSE(widget<QRadioButton>(name)->isChecked()) << name;
        EXPECT_EQ(widget<QSpinBox>("restart_loop_spin")->value(), c.shown_loop);
        press(QDialogButtonBox::Ok);
        // With no radio checked, OK stores -1 for the naming mode and 0 for the path display,
        // while the loop stores the clamped value.
        EXPECT_EQ(obs_data_get_int(data(), keys::kNamingMode), -1);
        EXPECT_EQ(obs_data_get_int(data(), keys::kPopupPathDisplayMode), 0);
        EXPECT_EQ(obs_data_get_int(data(), keys::kRestartBufferLoop), c.shown_loop);
    }
    auto* spin = widget<QSpinBox>("restart_loop_spin");
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 86400);
}

// Without load() there is no settings object: controls start empty and the process picker has no
// entries, not even the placeholder. OK still counts one change and accepts, but writes no file.
TEST_F(SettingsDialogTest, WithoutASettingsObjectOkStillReportsAndWritesNothing)
{
    SettingsDialog& dialog = open();
    EXPECT_EQ(widget<QLineEdit>("template_edit")->text(), "");
    for (const char* name : kChecks)
        EXPECT_FALSE(widget<QCheckBox>(name)->isChecked()) << name;
    EXPECT_EQ(widget<QComboBox>("process_combo")->count(), 0);
    EXPECT_EQ(widget<QListWidget>("alias_list")->count(), 0);
    widget<QLineEdit>("template_edit")->setText("x");
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SettingsDialogTest, TestFormatPreviewsTheTemplateOnTheClock)
{
    load();
    open();
    // Fixes the clock the preview reads, so the expected text is stable.
    host_->clock = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3));
    const struct {
        const char* format;
        const char* shown;
    } cases[] = {
        {"%NAME %Y-%m-%d", "Sample 2026-03-07"},
        {"%NAME %CUSTOMNAME", "Sample %CUSTOMNAME"},
        {"", "Sample 03.07 09-05-03"},
        {"%H%M%S %y %NAME%NAME <:>", "090503 %y SampleSample <:>"},
    };
    // %NAME becomes Sample. Unknown tokens such as %CUSTOMNAME and %y stay literal, and an empty
    // template previews as the default. Other characters pass through unchanged, and .mp4 is
    // appended.
    for (const auto& c : cases) {
        host_->asked.clear();
        widget<QLineEdit>("template_edit")->setText(QString::fromUtf8(c.format));
        widget<QPushButton>("test_format_btn")->click();
        ASSERT_EQ(host_->asked.size(), 1u);
        EXPECT_EQ(host_->asked[0].kind, "information");
        EXPECT_EQ(host_->asked[0].title, "Format preview");
        EXPECT_EQ(host_->asked[0].text, QString("Sample filename:\n\n%1.mp4").arg(c.shown))
            << c.format;
    }
}

TEST_F(SettingsDialogTest, BrowseButtonsFillTheirFieldsUnlessCancelled)
{
    load(R"({"clips_base_path": "/start/base", "clips_links_folder_path": "/start/links",
             "notify_clips_on_success_path": "/start/ok.wav",
             "notify_clips_on_failure_path": "/start/bad.wav"})");
    open();
    const struct {
        void (SettingsDialog::*slot)();
        const char* edit;
        const char* kind;
        const char* title;
        const char* start;
        const char* filter;
    } cases[] = {
        {&SettingsDialog::on_base_path_browse, "base_path_edit", "dir", "Base path for clips",
         "/start/base", ""},
        {&SettingsDialog::on_links_browse, "links_folder_edit", "dir", "Hard-link mirror folder",
         "/start/links", ""},
        {&SettingsDialog::on_notify_success_path_browse, "notify_success_path_edit", "open",
         "Success sound", "/start/ok.wav", "Audio (*.wav *.mp3 *.ogg *.flac)"},
        {&SettingsDialog::on_notify_failure_path_browse, "notify_failure_path_edit", "open",
         "Failure sound", "/start/bad.wav", "Audio (*.wav *.mp3 *.ogg *.flac)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        host_->asked.clear();
        // An empty choice stands for a cancelled picker and must leave the field at its start
        // value.
        host_->files = {""};  // cancelled
        (dialog_.get()->*c.slot)();
        EXPECT_EQ(widget<QLineEdit>(c.edit)->text(), c.start);
        host_->files = {QString::fromUtf8("/chosen/Ålborg")};
        (dialog_.get()->*c.slot)();
        EXPECT_EQ(widget<QLineEdit>(c.edit)->text(), QString::fromUtf8("/chosen/Ålborg"));
        // One request per call. The first carries the field's value at that time as its start
        // folder, along with the dialog kind, title and filter.
        ASSERT_EQ(host_->asked.size(), 2u);
        EXPECT_EQ(host_->asked[0].kind, c.kind);
        EXPECT_EQ(host_->asked[0].title, c.title);
        EXPECT_EQ(host_->asked[0].start, c.start);
        EXPECT_EQ(host_->asked[0].filter, c.filter);
    }
}
