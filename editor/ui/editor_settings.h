// The editor's defaults and appearance options, kept in "editor-settings.json" in the
// per-user data folder. On its first load it takes the popup preferences over.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace vexo::editor {

struct EditorSettings {
    QString default_output_dir;  // empty: the source clip's folder
    QString default_filename_template;
    bool open_folder_after_save = false;
    bool upload_after_save = false;
    int trim_mode_default = 0;  // 0 precise (re-encode), 1 key-frame (stream copy)
    bool snap_to_keyframes = true;
    bool faststart_remux = true;
    QString default_codec_preset;  // extra encoder arguments; empty: ffmpeg's defaults
    int volume_pct = 100;
    bool audio_muted = false;
    double default_speed = 1.0;
    QString theme_variant;  // empty: follow OBS Studio's theme
    bool show_waveform = true;
    bool show_pending_strip = true;
    bool autosave_project = true;
    int autosave_interval_s = 60;
    QStringList recent_projects;
    int recent_projects_cap = 10;
    bool check_updates_on_start = true;

    // The process-wide store (created on first use).
    static EditorSettings& instance();
    static std::filesystem::path settings_file();

    // Fills the store from the file; true only when it held a JSON object. Without the
    // file, takes the popup preferences over and returns false.
    bool load();
    // Writes all 19 keys atomically; false when the file could not be replaced.
    bool save() const;
    // Takes "popup_prefs.json" over; deletes it only once the settings file is written.
    void migrate_popup_prefs();
};

}  // namespace vexo::editor
