/*
 * Tests the plugin's settings object and its file. load_plugin_settings reads the file from the
 * current folder, and each test changes into a temporary one. PluginSettings::instance() answers
 * getters from the loaded obs_data, save_plugin_settings writes it back and keeps a .bak of the
 * previous file, and release_plugin_settings drops the object. Cases cover getter fallbacks with
 * no object, defaults, damaged and missing files, alias parsing, failed saves and the properties
 * list.
 */
#include "obs_bridge/clip_filename.h"
#include "obs_bridge/plugin_settings.h"
#include "paths/paths.h"
#include "support/temp_dir.h"
#include "warning_lines.h"

#include <gtest/gtest.h>

#include <obs.h>

#include <optional>
#include <vector>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::ScopedCurrentDir;
using vexo::test::TempDir;
using vexo::test::WarningLines;

namespace {

class PluginSettingsTest : public ::testing::Test {
protected:
    // Each test starts with no plugin module set and ends with the settings released, so the
    // shared instance carries no object from one test into the next.
    void SetUp() override { set_plugin_module(nullptr); }
    void TearDown() override { release_plugin_settings(); }

    PluginSettings& settings() { return PluginSettings::instance(); }
    obs_data_t* data() { return settings().data(); }

    // Builds one item in the shape an editable-list property stores: a "value" string, left out
    // when value is null, and a "selected" flag. The array holds its own reference to the item, so
    // the local reference is released.
    void add_alias_item(obs_data_array_t* array, const char* value)
    {
        obs_data_t* item = obs_data_create();
        if (value)
            obs_data_set_string(item, "value", value);
        obs_data_set_string(item, "selected", "false");
        obs_data_array_push_back(array, item);
        obs_data_release(item);
    }

    TempDir dir_;
};

using BoolGetter = bool (PluginSettings::*)() const;
struct BoolCase {
    const char* name;
    BoolGetter getter;
    // loaded_default is the value after a load with no file present. Without any object, every one
    // of these getters reads false.
    bool loaded_default;
};
const BoolCase kBools[] = {
    {"save_to_folder", &PluginSettings::save_to_folder, true},
    {"faststart_remux", &PluginSettings::faststart_remux, true},
    {"create_links", &PluginSettings::create_links, false},
    {"auto_update", &PluginSettings::auto_update, true},
    {"restart_buffer", &PluginSettings::restart_buffer, false},
    {"notify_on_success", &PluginSettings::notify_on_success, false},
    {"notify_on_failure", &PluginSettings::notify_on_failure, false},
    {"popup_on_success", &PluginSettings::popup_on_success, false},
    {"popup_on_failure", &PluginSettings::popup_on_failure, false},
    {"popup_rename_prompt", &PluginSettings::popup_rename_prompt, true},
    {"popup_rename_use_token", &PluginSettings::popup_rename_use_token, false},
    {"popup_rename_full", &PluginSettings::popup_rename_full, true},
};

using StringGetter = std::string (PluginSettings::*)() const;
// These getters give an empty string both without an object and after a load with no file.
const StringGetter kEmptyStrings[] = {
    &PluginSettings::links_folder_path,
    &PluginSettings::base_path,
    &PluginSettings::notify_on_success_path,
    &PluginSettings::notify_on_failure_path,
};

}  // namespace

TEST_F(PluginSettingsTest, FallbacksWithoutASettingsObject)
{
    // With the data set to null, each getter returns a fixed fallback: Scene naming, this
    // template, zero loop and display mode, false and empty strings. These differ from the loaded
    // defaults in the next test, which are MostRecordedApp and 1800.
    settings().set_data(nullptr);
    EXPECT_EQ(settings().naming_mode(), static_cast<int>(NamingMode::Scene));
    EXPECT_EQ(settings().filename_template(), "%NAME %m.%d %H-%M-%S");
    EXPECT_EQ(settings().restart_buffer_loop(), 0);
    EXPECT_EQ(settings().popup_path_display_mode(), 0);
    for (const BoolCase& c : kBools)
        EXPECT_FALSE((settings().*c.getter)()) << c.name;
    for (StringGetter getter : kEmptyStrings)
        EXPECT_EQ((settings().*getter)(), "");
    EXPECT_TRUE(settings().aliases().empty());
}

TEST_F(PluginSettingsTest, DefaultsWhenNoFileExists)
{
    ScopedCurrentDir cd(dir_.path());
    // Even with no file in the folder, loading yields an object filled with defaults.
    load_plugin_settings();
    ASSERT_NE(data(), nullptr);
    EXPECT_EQ(settings().naming_mode(), static_cast<int>(NamingMode::MostRecordedApp));
    EXPECT_EQ(settings().filename_template(), kDefaultFilenameTemplate);
    EXPECT_EQ(settings().restart_buffer_loop(), 1800);
    EXPECT_EQ(settings().popup_path_display_mode(), 0);
    for (const BoolCase& c : kBools)
        EXPECT_EQ((settings().*c.getter)(), c.loaded_default) << c.name;
    for (StringGetter getter : kEmptyStrings)
        EXPECT_EQ((settings().*getter)(), "");
    EXPECT_TRUE(settings().aliases().empty());

    // After release the object is gone, and the getters go back to the null fallbacks.
    release_plugin_settings();
    EXPECT_EQ(data(), nullptr);
    EXPECT_EQ(settings().naming_mode(), static_cast<int>(NamingMode::Scene));
}

// Each case writes the settings file and its .bak as given, then loads. A damaged or empty main
// file is renamed with ".damaged-" in its name, and a warning names it; the backup is read when it
// parses. When no file is usable, the naming mode falls to 1. A leading UTF-8 byte-order mark
// still parses, and nothing is set aside.
TEST_F(PluginSettingsTest, ADamagedFileIsKeptAsideAndTheBackupRead)
{
    const std::string damaged = "{\"clips_naming_mode\": 0,";
    const std::string backup = R"({"clips_naming_mode": 2, "faststart_remux": false})";
    const std::string bom = "\xEF\xBB\xBF{\"clips_naming_mode\": 0}";
    const std::optional<std::string> none;
    const struct {
        const char* name;
        std::optional<std::string> file, bak;
        int naming_mode;
        std::vector<std::string> kept_aside;  // contents, in name order (the backup's first)
    } cases[] = {
        {"damaged, backup whole", damaged, backup, 2, {damaged}},
        {"missing (a save cut short), backup whole", none, backup, 2, {}},
        {"damaged, no backup", damaged, none, 1, {damaged}},
        {"both damaged", damaged, "{", 1, {"{", damaged}},
        {"empty", "", backup, 2, {""}},
        {"with a byte-order mark", bom, backup, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedCurrentDir cd(dir.path());
        const fs::path file = dir / kSettingsFileName;
        const fs::path bak = dir / (std::string(kSettingsFileName) + ".bak");
        if (c.file)
            vexo::test::write_file(file, *c.file);
        if (c.bak)
            vexo::test::write_file(bak, *c.bak);
        WarningLines warnings;
        load_plugin_settings();
        ASSERT_NE(data(), nullptr);
        EXPECT_EQ(settings().naming_mode(), c.naming_mode);
        // Only the backup sets faststart_remux to false and naming mode 2, so the two checks agree
        // on which file was read.
        EXPECT_EQ(settings().faststart_remux(), c.naming_mode != 2);

        // Saves go on as before, and never reach what was kept aside.
        ASSERT_TRUE(save_plugin_settings());
        ASSERT_TRUE(save_plugin_settings());
        std::vector<std::string> aside;
        for (const std::string& name : vexo::test::file_names(dir.path())) {
            if (name.find(".damaged-") == std::string::npos)
                continue;
            aside.push_back(vexo::test::read_file(dir / name));
            EXPECT_NE(warnings.all().find(name), std::string::npos) << warnings.all();
        }
        EXPECT_EQ(aside, c.kept_aside);
        release_plugin_settings();
        // Reloading must read back what was saved, giving the same naming mode as the first load.
        load_plugin_settings();
        EXPECT_EQ(settings().naming_mode(), c.naming_mode);
    }
}

// An empty stored template reads back as the default template. Keys absent from the file keep
// their defaults, such as save_to_folder being true.
TEST_F(PluginSettingsTest, StoredValuesAndEmptyTemplate)
{
    ScopedCurrentDir cd(dir_.path());
    vexo::test::write_file(dir_ / kSettingsFileName,
                           R"({"clips_naming_mode": 0, "clips_filename_template": "",
                               "faststart_remux": false, "clips_links_folder_path": "/m",
                               "restart_buffer_loop": 120})");
    load_plugin_settings();
    EXPECT_EQ(settings().naming_mode(), 0);
    EXPECT_EQ(settings().filename_template(), kDefaultFilenameTemplate);
    EXPECT_FALSE(settings().faststart_remux());
    EXPECT_TRUE(settings().save_to_folder());
    EXPECT_EQ(settings().links_folder_path(), "/m");
    EXPECT_EQ(settings().restart_buffer_loop(), 120);
}

// Of seven items, three parse. Items without a value, empty ones, ones without a separator and one
// whose path is empty are skipped, and the order of the rest is kept. "a > b > c" splits at its
// first '>'.
TEST_F(PluginSettingsTest, AliasesSkipMalformedItemsInOrder)
{
    ScopedCurrentDir cd(dir_.path());
    load_plugin_settings();
    obs_data_array_t* array = obs_data_array_create();
    for (const char* value : {R"(C:\Games\x.exe > X)", "> X", static_cast<const char*>(nullptr), "",
                              "no separator", "  D:\\Games  >  My Games  ", "a > b > c"})
        add_alias_item(array, value);
    obs_data_set_array(data(), keys::kAliasesList, array);
    obs_data_array_release(array);

    const std::vector<AliasEntry> aliases = settings().aliases();
    ASSERT_EQ(aliases.size(), 3u);
    EXPECT_EQ(vexo::paths::path_to_utf8(aliases[0].path), R"(C:\Games\x.exe)");
    EXPECT_EQ(aliases[0].alias, "X");
    EXPECT_EQ(vexo::paths::path_to_utf8(aliases[1].path), R"(D:\Games)");
    EXPECT_EQ(aliases[1].alias, "My Games");
    EXPECT_EQ(vexo::paths::path_to_utf8(aliases[2].path), "a");
    EXPECT_EQ(aliases[2].alias, "b > c");

    // A plain string stored under the list key, instead of an array, gives no aliases.
    obs_data_set_string(data(), keys::kAliasesList, "C:\\x.exe > X");
    EXPECT_TRUE(settings().aliases().empty());
}

// The folder name contains Cyrillic letters, so both the file path and its contents carry
// non-ASCII text.
TEST_F(PluginSettingsTest, SafeSaveAndReloadKeepsABackupAndNonAsciiText)
{
    const fs::path folder = dir_.path() / vexo::paths::path_from_utf8("Пользователь/obs");
    ScopedCurrentDir cd(folder);
    const fs::path file = folder / kSettingsFileName;
    const std::string alias_value = "C:\\Users\\Пользователь\\Игры\\игра.exe > Игра 🎮";

    load_plugin_settings();
    obs_data_set_int(data(), keys::kNamingMode, 0);
    obs_data_array_t* array = obs_data_array_create();
    add_alias_item(array, alias_value.c_str());
    obs_data_set_array(data(), keys::kAliasesList, array);
    obs_data_array_release(array);
    ASSERT_TRUE(save_plugin_settings());
    ASSERT_TRUE(fs::exists(file));
    // The first save leaves only the settings file, with no .bak yet, because no earlier file
    // existed to keep.
    EXPECT_EQ(vexo::test::file_names(folder),
              (std::vector<std::string>{"vexo-clips-settings.json"}));
    const std::string first = vexo::test::read_file(file);

    obs_data_set_string(data(), keys::kLinksFolderPath, "/home/Пользователь/links");
    ASSERT_TRUE(save_plugin_settings());
    // The second save moves the first file's exact bytes into .bak.
    EXPECT_EQ(vexo::test::read_file(folder / "vexo-clips-settings.json.bak"), first);

    release_plugin_settings();
    load_plugin_settings();
    EXPECT_EQ(settings().naming_mode(), 0);
    EXPECT_EQ(settings().links_folder_path(), "/home/Пользователь/links");
    // faststart_remux was never set, so its default survives the save and reload.
    EXPECT_TRUE(settings().faststart_remux());
    const std::vector<AliasEntry> aliases = settings().aliases();
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(vexo::paths::path_to_utf8(aliases[0].path),
              "C:\\Users\\Пользователь\\Игры\\игра.exe");
    EXPECT_EQ(aliases[0].alias, "Игра 🎮");
}

// Without a loaded object, save reports failure and creates no file.
TEST_F(PluginSettingsTest, SaveWithoutLoadedObjectWritesNothing)
{
    ScopedCurrentDir cd(dir_.path());
    EXPECT_FALSE(save_plugin_settings());
    EXPECT_FALSE(fs::exists(dir_ / kSettingsFileName));
}

// A save that cannot write logs the file and why, and leaves the settings file and its
// backup as they were (libobs 29 alone reports a full disk as saved and leaves an empty
// file). The object keeps the change.
TEST_F(PluginSettingsTest, AFailedSaveIsLoggedAndKeepsTheFileAndItsBackup)
{
    enum class Fault { full_disk, read_only, temp_name_is_a_folder, file_is_a_folder };
    const struct {
        const char* name;
        Fault fault;
        const char* reason;
    } cases[] = {
        {"full disk", Fault::full_disk, "No space left on device"},
        {"read-only folder", Fault::read_only, "Read-only file system"},
        {"temporary name taken by a folder", Fault::temp_name_is_a_folder, "Is a directory"},
        {"settings file turned into a folder", Fault::file_is_a_folder,
         "the file could not be replaced"},
    };
    const std::string stored = R"({"clips_naming_mode": 0})";
    const std::string backup = R"({"clips_naming_mode": 2})";
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The full and read-only faults need a size-limited tmpfs; the other two faults use a
        // plain temporary folder.
        const bool on_tmpfs = c.fault == Fault::full_disk || c.fault == Fault::read_only;
        vexo::test::SmallTmpfs disk(64);
        if (on_tmpfs && !disk.ok()) {
            skipped = true;
            continue;
        }
        TempDir plain;
        const fs::path folder = on_tmpfs ? disk.path() : plain.path();
        ScopedCurrentDir cd(folder);
        const fs::path file = folder / kSettingsFileName;
        const fs::path bak = folder / (std::string(kSettingsFileName) + ".bak");
        vexo::test::write_file(file, stored);
        vexo::test::write_file(bak, backup);
        load_plugin_settings();
        // This change is made before the failing save and must still be in the object afterwards,
        // as naming mode 1.
        obs_data_set_int(data(), keys::kNamingMode, 1);
        switch (c.fault) {
            case Fault::full_disk:
                disk.fill();
                break;
            case Fault::read_only:
                ASSERT_TRUE(disk.set_read_only(true));
                break;
            case Fault::temp_name_is_a_folder:
                // A non-empty folder at the .tmp name keeps the temporary file from being written,
                // which is logged as "Is a directory".
                fs::create_directories(folder / (std::string(kSettingsFileName) + ".tmp") / "x");
                break;
            case Fault::file_is_a_folder:
                // With the settings file replaced by a non-empty folder, the final replacement
                // step fails.
                fs::remove(file);
                fs::create_directories(file / "x");
                break;
        }

        WarningLines warnings;
        EXPECT_FALSE(save_plugin_settings());
        EXPECT_NE(warnings.all().find("[vexo-clips-plugin] could not save the settings to " +
                                      std::string(kSettingsFileName) + ": " + c.reason),
                  std::string::npos)
            << warnings.all();
        // For the folder case, the blocking folder must still be there; for every other case, the
        // main file keeps its stored bytes.
        if (c.fault == Fault::file_is_a_folder)
            EXPECT_TRUE(fs::is_directory(file / "x"));
        else
            EXPECT_EQ(vexo::test::read_file(file), stored);
        EXPECT_EQ(vexo::test::read_file(bak), backup);
        EXPECT_EQ(settings().naming_mode(), 1);
        release_plugin_settings();
    }
    // The skip comes only after the loop, so the cases that need no tmpfs still run and are
    // checked.
    if (skipped)
        GTEST_SKIP() << "the full and read-only disks need a tmpfs (root)";
}

// build_properties must list exactly these names and types in this order. The walk ends with p
// null, so no extra property follows the last one.
TEST_F(PluginSettingsTest, PropertiesListEveryKeyInOrder)
{
    struct Expected {
        const char* name;
        obs_property_type type;
    };
    const Expected expected[] = {
        {"clips_base_path", OBS_PROPERTY_PATH},
        {"clips_naming_mode", OBS_PROPERTY_LIST},
        {"clips_filename_template", OBS_PROPERTY_TEXT},
        {"clips_save_to_folder", OBS_PROPERTY_BOOL},
        {"faststart_remux", OBS_PROPERTY_BOOL},
        {"restart_buffer", OBS_PROPERTY_BOOL},
        {"restart_buffer_loop", OBS_PROPERTY_INT},
        {"clips_create_links", OBS_PROPERTY_BOOL},
        {"clips_links_folder_path", OBS_PROPERTY_PATH},
        {"notify_clips_on_success", OBS_PROPERTY_BOOL},
        {"notify_clips_on_success_path", OBS_PROPERTY_PATH},
        {"notify_clips_on_failure", OBS_PROPERTY_BOOL},
        {"notify_clips_on_failure_path", OBS_PROPERTY_PATH},
        {"popup_clips_on_success", OBS_PROPERTY_BOOL},
        {"popup_clips_on_failure", OBS_PROPERTY_BOOL},
        {"prop_popup_path_display_mode", OBS_PROPERTY_LIST},
        {"popup_rename_prompt", OBS_PROPERTY_BOOL},
        {"popup_rename_use_token", OBS_PROPERTY_BOOL},
        {"popup_rename_full", OBS_PROPERTY_BOOL},
        {"aliases_list", OBS_PROPERTY_EDITABLE_LIST},
        {"auto_update", OBS_PROPERTY_BOOL},
    };
    obs_properties_t* props = settings().build_properties();
    obs_property_t* p = obs_properties_first(props);
    for (const Expected& e : expected) {
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_STREQ(obs_property_name(p), e.name);
        EXPECT_EQ(obs_property_get_type(p), e.type) << e.name;
        if (std::string(e.name) == "clips_naming_mode") {
            // The third naming item is "Current scene name" with value 2, the same number that
            // selects the scene name in the naming tests.
            ASSERT_EQ(obs_property_list_item_count(p), 3u);
            EXPECT_STREQ(obs_property_list_item_name(p, 2), "Current scene name");
            EXPECT_EQ(obs_property_list_item_int(p, 2), 2);
        }
        obs_property_next(&p);
    }
    EXPECT_EQ(p, nullptr);
    // The properties returned by build_properties belong to the caller, which destroys them here.
    obs_properties_destroy(props);
}
