// The plugin's settings: one libobs settings object read from and written to
// "vexo-clips-settings.json" in the module's configuration folder.
#pragma once

#include "obs_bridge/alias_entry.h"

#include <obs.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::obs_bridge {

// Keys of the settings object.
namespace keys {
inline constexpr const char* kBasePath = "clips_base_path";
inline constexpr const char* kNamingMode = "clips_naming_mode";
inline constexpr const char* kFilenameTemplate = "clips_filename_template";
inline constexpr const char* kSaveToFolder = "clips_save_to_folder";
inline constexpr const char* kFaststartRemux = "faststart_remux";
inline constexpr const char* kRestartBuffer = "restart_buffer";
inline constexpr const char* kRestartBufferLoop = "restart_buffer_loop";
inline constexpr const char* kCreateLinks = "clips_create_links";
inline constexpr const char* kLinksFolderPath = "clips_links_folder_path";
inline constexpr const char* kNotifyOnSuccess = "notify_clips_on_success";
inline constexpr const char* kNotifyOnSuccessPath = "notify_clips_on_success_path";
inline constexpr const char* kNotifyOnFailure = "notify_clips_on_failure";
inline constexpr const char* kNotifyOnFailurePath = "notify_clips_on_failure_path";
inline constexpr const char* kPopupOnSuccess = "popup_clips_on_success";
inline constexpr const char* kPopupOnFailure = "popup_clips_on_failure";
inline constexpr const char* kPopupPathDisplayMode = "prop_popup_path_display_mode";
inline constexpr const char* kPopupRenamePrompt = "popup_rename_prompt";
inline constexpr const char* kPopupRenameUseToken = "popup_rename_use_token";
inline constexpr const char* kPopupRenameFull = "popup_rename_full";
inline constexpr const char* kAutoUpdate = "auto_update";
inline constexpr const char* kAliasesList = "aliases_list";
}  // namespace keys

inline constexpr const char* kSettingsFileName = "vexo-clips-settings.json";

// Values of "clips_naming_mode" and of the save hotkeys' one-shot override.
enum class NamingMode : int { ActiveApp = 0, MostRecordedApp = 1, Scene = 2 };

// Process-wide view of the loaded settings object. It does not own the object;
// without one every getter returns its fallback.
class PluginSettings {
public:
    static PluginSettings& instance();

    // Keeps the pointer; takes no reference.
    void set_data(obs_data_t* data) { data_ = data; }
    obs_data_t* data() const { return data_; }

    // Sets the default of every key except "aliases_list".
    static void apply_defaults(obs_data_t* data);

    // The non-empty "value" texts of "aliases_list" as stored, parseable or not.
    std::vector<std::string> alias_values() const;
    // The parseable items of "aliases_list", in stored order.
    std::vector<AliasEntry> aliases() const;

    // Integers are returned as stored, unclamped.
    int64_t naming_mode() const;
    std::string filename_template() const;
    bool save_to_folder() const;
    bool faststart_remux() const;
    bool create_links() const;
    std::string links_folder_path() const;
    bool auto_update() const;
    std::string base_path() const;
    bool restart_buffer() const;
    int64_t restart_buffer_loop() const;
    bool notify_on_success() const;
    bool notify_on_failure() const;
    std::string notify_on_success_path() const;
    std::string notify_on_failure_path() const;
    bool popup_on_success() const;
    bool popup_on_failure() const;
    int64_t popup_path_display_mode() const;
    bool popup_rename_prompt() const;
    bool popup_rename_use_token() const;
    bool popup_rename_full() const;

    // A new properties view of the keys; the caller destroys it.
    obs_properties_t* build_properties() const;

private:
    PluginSettings() = default;
    bool get_bool(const char* key) const;
    int64_t get_int(const char* key, int64_t fallback) const;
    std::string get_string(const char* key, const char* fallback) const;

    obs_data_t* data_ = nullptr;
};

// The module handle used for the configuration folder. OBS Studio hands it to
// the module entry; without one the settings file is a bare name in the current folder.
void set_plugin_module(obs_module_t* module);

// The settings file; its folder is created when missing (errors ignored).
std::filesystem::path plugin_settings_path();

// Reads the settings file (an empty object when it is missing or malformed),
// applies the defaults, keeps the object and hands it to PluginSettings. A
// previously loaded object is released first.
void load_plugin_settings();

// What a save did: whether the file now holds the settings, and why not.
struct SettingsSave {
    bool saved = false;
    // The settings file; empty when no settings object is loaded.
    std::filesystem::path file;
    // Why the file was not written; empty when it was, or when there was nothing to save.
    std::string error;
    explicit operator bool() const { return saved; }
};

// Writes the loaded object through libobs's safe save ("tmp", "bak"). A failed write is
// logged as a warning with the file and the reason.
SettingsSave save_plugin_settings();

// Releases the loaded object; PluginSettings then refers to none.
void release_plugin_settings();

}  // namespace vexo::obs_bridge
