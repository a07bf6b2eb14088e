/*
 * Holds the plugin's one settings object and its file. load_plugin_settings finds the module's
 * config path, reads the settings file or else its backup, fills in defaults and lends the object
 * to the PluginSettings singleton, whose getters read it and fall back to fixed values while none
 * is set. save_plugin_settings writes the object back through a checked temporary and a backup,
 * and release_plugin_settings detaches and frees it. build_properties describes the same keys to
 * OBS Studio's properties interface.
 */
#include "obs_bridge/plugin_settings.h"

#include "obs_bridge/clip_filename.h"
#include "obs_bridge/obs_log.h"
#include "paths/atomic_file.h"
#include "paths/json_file.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <obs-module.h>

#include <system_error>

namespace vexo::obs_bridge {

namespace {

// Set by set_plugin_module; while null, plugin_settings_path uses the bare settings file name.
obs_module_t* g_module = nullptr;
// The one reference to the loaded settings object.
obs_data_t* g_settings = nullptr;

constexpr const char* kAudioFilter = "Audio (*.wav *.mp3 *.ogg *.flac)";
constexpr const char* kTempExtension = "tmp";
constexpr const char* kBackupExtension = "bak";

// One copy of the settings, or null. A copy that reads but does not parse is set aside
// under a new name, so the next save cannot overwrite the user's only copy.
obs_data_t* read_settings_copy(const std::filesystem::path& file)
{
    using Status = queue::JsonFileRead::Status;
    // The UTF-8 name serves both the log messages and libobs, which takes char paths.
    const std::string name = paths::path_to_utf8(file);
    // The checked read only sorts the file into missing, unreadable, ok or damaged; the object
    // kept comes from the libobs parse below.
    switch (queue::read_json_file_checked(file).status) {
        case Status::missing:
            return nullptr;
        case Status::unreadable:
            log_module(LogLevel::Warning, "cannot read the settings file " + name);
            return nullptr;
        case Status::ok:
        // A file the checked read calls damaged still loads if libobs accepts it; only a libobs
        // refusal falls through to the set-aside.
        case Status::damaged:
            // libobs's own parser decides (it skips a byte-order mark, refuses repeated keys).
            if (obs_data_t* data = obs_data_create_from_json_file(name.c_str()))
                return data;
            break;
    }
    // Only a file that was read but refused reaches here; missing and unreadable files stay where
    // they are.
    if (const auto aside = queue::set_damaged_file_aside(file))
        log_module(LogLevel::Warning, "the settings file " + name + " is damaged: kept as " +
                                          paths::path_to_utf8(*aside));
    else
        log_module(LogLevel::Warning,
                   "the settings file " + name + " is damaged and cannot be set aside");
    return nullptr;
}

}  // namespace

PluginSettings& PluginSettings::instance()
{
    // Built once on first use; C++ makes that first initialisation thread-safe.
    static PluginSettings settings;
    return settings;
}

// Defaults fill only keys the file lacks: obs_data getters return them for unset keys and leave
// stored values alone. The alias list gets no default.
void PluginSettings::apply_defaults(obs_data_t* data)
{
    using namespace keys;
    obs_data_set_default_string(data, kBasePath, "");
    obs_data_set_default_int(data, kNamingMode, static_cast<int>(NamingMode::MostRecordedApp));
    obs_data_set_default_string(data, kFilenameTemplate, kDefaultFilenameTemplate);
    obs_data_set_default_bool(data, kSaveToFolder, true);
    obs_data_set_default_bool(data, kFaststartRemux, true);
    obs_data_set_default_bool(data, kRestartBuffer, false);
    obs_data_set_default_int(data, kRestartBufferLoop, 1800);
    obs_data_set_default_bool(data, kCreateLinks, false);
    obs_data_set_default_string(data, kLinksFolderPath, "");
    obs_data_set_default_bool(data, kNotifyOnSuccess, false);
    obs_data_set_default_string(data, kNotifyOnSuccessPath, "");
    obs_data_set_default_bool(data, kNotifyOnFailure, false);
    obs_data_set_default_string(data, kNotifyOnFailurePath, "");
    obs_data_set_default_bool(data, kPopupOnSuccess, false);
    obs_data_set_default_bool(data, kPopupOnFailure, false);
    obs_data_set_default_int(data, kPopupPathDisplayMode, 0);
    obs_data_set_default_bool(data, kPopupRenamePrompt, true);
    obs_data_set_default_bool(data, kPopupRenameUseToken, false);
    obs_data_set_default_bool(data, kPopupRenameFull, true);
    obs_data_set_default_bool(data, kAutoUpdate, true);
}

std::vector<std::string> PluginSettings::alias_values() const
{
    std::vector<std::string> result;
    // With no settings object the list comes back empty.
    if (!data_)
        return result;
    // obs_data_get_array gives null when the key is missing or holds no array.
    obs_data_array_t* array = obs_data_get_array(data_, keys::kAliasesList);
    if (!array)
        return result;
    const size_t count = obs_data_array_count(array);
    for (size_t i = 0; i < count; ++i) {
        obs_data_t* item = obs_data_array_item(array, i);
        if (!item)
            continue;
        const char* value = obs_data_get_string(item, "value");
        // Empty strings are skipped, so an empty row in the editable list adds nothing.
        if (value && *value)
            result.emplace_back(value);
        // Each item obtained from the array holds a reference, released after reading; the array's
        // own reference is released after the loop.
        obs_data_release(item);
    }
    obs_data_array_release(array);
    return result;
}

std::vector<AliasEntry> PluginSettings::aliases() const
{
    std::vector<AliasEntry> result;
    // Values parse_alias_value rejects are dropped; the rest keep their stored order.
    for (const std::string& value : alias_values()) {
        if (std::optional<AliasEntry> entry = parse_alias_value(value))
            result.push_back(std::move(*entry));
    }
    return result;
}

bool PluginSettings::get_bool(const char* key) const
{
    // Without a settings object every flag reads false, even those whose default is true, such as
    // save-to-folder.
    return data_ ? obs_data_get_bool(data_, key) : false;
}

int64_t PluginSettings::get_int(const char* key, int64_t fallback) const
{
    // The fallback applies only without an object; with one, an unset key gives its default from
    // apply_defaults, or 0.
    return data_ ? static_cast<int64_t>(obs_data_get_int(data_, key)) : fallback;
}

std::string PluginSettings::get_string(const char* key, const char* fallback) const
{
    const char* text = data_ ? obs_data_get_string(data_, key) : nullptr;
    // An empty stored string counts as unset, so e.g. an emptied filename template gives
    // kDefaultFilenameTemplate back.
    return text && *text ? std::string(text) : std::string(fallback);
}

// Without an object the naming falls back to the scene, not to the stored default.
int64_t PluginSettings::naming_mode() const
{
    return get_int(keys::kNamingMode, static_cast<int>(NamingMode::Scene));
}

std::string PluginSettings::filename_template() const
{
    return get_string(keys::kFilenameTemplate, kDefaultFilenameTemplate);
}

bool PluginSettings::save_to_folder() const
{
    return get_bool(keys::kSaveToFolder);
}
bool PluginSettings::faststart_remux() const
{
    return get_bool(keys::kFaststartRemux);
}
bool PluginSettings::create_links() const
{
    return get_bool(keys::kCreateLinks);
}
std::string PluginSettings::links_folder_path() const
{
    return get_string(keys::kLinksFolderPath, "");
}
bool PluginSettings::auto_update() const
{
    return get_bool(keys::kAutoUpdate);
}
std::string PluginSettings::base_path() const
{
    return get_string(keys::kBasePath, "");
}
bool PluginSettings::restart_buffer() const
{
    return get_bool(keys::kRestartBuffer);
}
int64_t PluginSettings::restart_buffer_loop() const
{
    // Falls back to 0, which the property label calls off.
    return get_int(keys::kRestartBufferLoop, 0);
}
bool PluginSettings::notify_on_success() const
{
    return get_bool(keys::kNotifyOnSuccess);
}
bool PluginSettings::notify_on_failure() const
{
    return get_bool(keys::kNotifyOnFailure);
}
std::string PluginSettings::notify_on_success_path() const
{
    return get_string(keys::kNotifyOnSuccessPath, "");
}
std::string PluginSettings::notify_on_failure_path() const
{
    return get_string(keys::kNotifyOnFailurePath, "");
}
bool PluginSettings::popup_on_success() const
{
    return get_bool(keys::kPopupOnSuccess);
}
bool PluginSettings::popup_on_failure() const
{
    return get_bool(keys::kPopupOnFailure);
}
int64_t PluginSettings::popup_path_display_mode() const
{
    // 0 is the "Full path" entry of the list built below.
    return get_int(keys::kPopupPathDisplayMode, 0);
}
bool PluginSettings::popup_rename_prompt() const
{
    return get_bool(keys::kPopupRenamePrompt);
}
bool PluginSettings::popup_rename_use_token() const
{
    return get_bool(keys::kPopupRenameUseToken);
}
bool PluginSettings::popup_rename_full() const
{
    return get_bool(keys::kPopupRenameFull);
}

obs_properties_t* PluginSettings::build_properties() const
{
    using namespace keys;
    obs_properties_t* props = obs_properties_create();
    obs_properties_add_path(props, kBasePath, "Base path for clips", OBS_PATH_DIRECTORY, nullptr,
                            nullptr);
    obs_property_t* naming = obs_properties_add_list(props, kNamingMode, "Clip name based on",
                                                     OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    // The integer given with each entry is the value stored under the naming-mode key.
    obs_property_list_add_int(naming, "Active app at save time", 0);
    obs_property_list_add_int(naming, "Most-recorded app during clip", 1);
    obs_property_list_add_int(naming, "Current scene name", 2);
    obs_properties_add_text(props, kFilenameTemplate,
                            "File name format (%NAME, strftime %Y/%m/%d/%H/%M/%S)",
                            OBS_TEXT_DEFAULT);
    obs_properties_add_bool(props, kSaveToFolder, "Sort clips into subfolders by app or scene");
    obs_properties_add_bool(props, kFaststartRemux, "Faststart re-mux MP4 (Discord inline embed)");
    obs_properties_add_bool(props, kRestartBuffer,
                            "Auto-restart replay buffer (recovers stuck buffer)");
    // Allowed range 0 to 86400 seconds in steps of 60; the default 1800 comes from apply_defaults.
    obs_properties_add_int(props, kRestartBufferLoop,
                           "Auto-restart loop interval (seconds, 0 = off)", 0, 86400, 60);
    obs_properties_add_bool(props, kCreateLinks,
                            "Create hard links for clips (mirror to flat folder)");
    obs_properties_add_path(props, kLinksFolderPath, "Hard-link mirror folder", OBS_PATH_DIRECTORY,
                            nullptr, nullptr);
    obs_properties_add_bool(props, kNotifyOnSuccess, "Play sound on save success");
    obs_properties_add_path(props, kNotifyOnSuccessPath, "Success sound", OBS_PATH_FILE,
                            kAudioFilter, nullptr);
    obs_properties_add_bool(props, kNotifyOnFailure, "Play sound on save failure");
    obs_properties_add_path(props, kNotifyOnFailurePath, "Failure sound", OBS_PATH_FILE,
                            kAudioFilter, nullptr);
    obs_properties_add_bool(props, kPopupOnSuccess, "Show popup on save success");
    obs_properties_add_bool(props, kPopupOnFailure, "Show popup on save failure");
    obs_property_t* display = obs_properties_add_list(props, kPopupPathDisplayMode, "Popup shows",
                                                      OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    obs_property_list_add_int(display, "Full path", 0);
    obs_property_list_add_int(display, "Folder + file name", 1);
    obs_property_list_add_int(display, "Folder only", 2);
    obs_property_list_add_int(display, "File name only", 3);
    obs_properties_add_bool(props, kPopupRenamePrompt, "Show rename prompt after save");
    obs_properties_add_bool(props, kPopupRenameUseToken, "Use %CUSTOMNAME token mode");
    obs_properties_add_bool(props, kPopupRenameFull, "Allow full filename rename");
    // alias_values reads back each row's "value" string from this list.
    obs_properties_add_editable_list(
        props, kAliasesList, "Aliases \u2014 format: 'C:\\path\\to\\game.exe > Display Name'",
        OBS_EDITABLE_LIST_TYPE_STRINGS, nullptr, nullptr);
    obs_properties_add_bool(props, kAutoUpdate, "Check for updates on startup");
    return props;
}

void set_plugin_module(obs_module_t* module)
{
    g_module = module;
}

std::filesystem::path plugin_settings_path()
{
    std::filesystem::path path;
    // The config path comes back as a libobs allocation, freed with bfree once converted.
    char* config = g_module ? obs_module_get_config_path(g_module, kSettingsFileName) : nullptr;
    if (config) {
        path = paths::path_from_utf8(config);
        bfree(config);
    } else {
        path = paths::path_from_utf8(kSettingsFileName);
    }
    // Every call makes sure the folder exists; a failure is ignored here and left to the read or
    // write that follows.
    if (!path.parent_path().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    return path;
}

void load_plugin_settings()
{
    // Releasing first means a reload never keeps a second object alive.
    release_plugin_settings();
    const std::filesystem::path file = plugin_settings_path();
    obs_data_t* data = read_settings_copy(file);
    if (!data) {
        // The copy the last safe save kept (also the only one after a save cut short).
        std::filesystem::path backup = file;
        // The backup's name is the settings file's full name plus ".bak", the same extension
        // save_plugin_settings hands libobs.
        backup += std::string(".") + kBackupExtension;
        data = read_settings_copy(backup);
        if (data)
            log_module(LogLevel::Warning,
                       "settings read from the backup " + paths::path_to_utf8(backup));
    }
    // With neither copy readable, an empty object starts, so defaults alone apply.
    if (!data)
        data = obs_data_create();
    PluginSettings::apply_defaults(data);
    // g_settings keeps the reference; the singleton only borrows the pointer.
    g_settings = data;
    PluginSettings::instance().set_data(data);
}

SettingsSave save_plugin_settings()
{
    SettingsSave save;
    // Before a load, or after a release, nothing is written and the result comes back untouched.
    if (!g_settings)
        return save;
    save.file = plugin_settings_path();
    const std::string file = paths::path_to_utf8(save.file);
    // The JSON text belongs to the settings object and is not freed here.
    const char* json = obs_data_get_json(g_settings);
    // libobs says only yes or no, and on a full disk (libobs 29 checks no flush) even yes
    // while it puts an empty file in place of the settings. So the new text goes first,
    // checked, to the temporary name libobs writes next: a write that fails leaves the
    // settings and their backup as they were, and says why.
    std::filesystem::path temp = save.file;
    temp += std::string(".") + kTempExtension;
    std::error_code ec;
    // The same temporary and backup extensions are passed to libobs below, so its temporary name
    // is the file just written and checked here.
    if (!paths::write_file_atomic(temp, QByteArray(json ? json : ""), ".tmp",
                                  platform::FileAccess::everyone, &ec)) {
        // The error code's message when it has one, otherwise a generic reason.
        save.error = ec ? ec.message() : "the file could not be written";
    } else if (!obs_data_save_json_safe(g_settings, file.c_str(), kTempExtension,
                                        kBackupExtension)) {
        // The text could be written: putting it in place is what failed.
        save.error = !platform::can_replace(save.file, ec) && ec ? ec.message()
                                                                 : "the file could not be replaced";
    }
    // Success is judged by the error text alone, set only in the two failure branches above.
    save.saved = save.error.empty();
    if (!save.saved)
        log_module(LogLevel::Warning, "could not save the settings to " + file + ": " + save.error);
    return save;
}

void release_plugin_settings()
{
    if (!g_settings)
        return;
    // The singleton is detached before the release, so it never holds a freed pointer.
    PluginSettings::instance().set_data(nullptr);
    obs_data_release(g_settings);
    g_settings = nullptr;
}

}  // namespace vexo::obs_bridge
