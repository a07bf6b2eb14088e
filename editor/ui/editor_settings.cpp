/*
 * Keeps the editor's settings store and moves it to and from one JSON object, key by key. load
 * reads the file that settings_file names. It overwrites a string, bool or speed field only when
 * its key holds a value of that type, so a missing or mistyped key keeps the current value. save
 * writes every field back in one atomic write. When the settings file cannot be opened, load runs
 * migrate_popup_prefs, which copies four popup preferences, saves, and only then deletes the old
 * file. instance is the one shared store.
 */
#include "editor/ui/editor_settings.h"

#include "editor/project/project_json.h"
#include "editor/ui/editor_files.h"
#include "paths/kept_copy.h"
#include "paths/paths.h"
#include "paths/json_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <system_error>

namespace vexo::editor {

namespace {

// Leaves `field` as it is unless the key holds a JSON string: a missing key or a number keeps the
// default, while an explicit empty string does replace it.
void read_string(const QJsonObject& object, const char* key, QString& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        field = value.toString();
}

void read_bool(const QJsonObject& object, const char* key, bool& field)
{
    // toBool(field) falls back to the current value when the key is absent or not a JSON bool, so
    // "1" or 1 keeps the old setting.
    field = object.value(QLatin1String(key)).toBool(field);
}

void read_int(const QJsonObject& object, const char* key, int& field)
{
    // The current value is passed to read_json_int as its fallback.
    field = read_json_int(object, key, field);
}

}  // namespace

EditorSettings& EditorSettings::instance()
{
    static EditorSettings settings;
    return settings;
}

std::filesystem::path EditorSettings::settings_file()
{
    return paths::app_data_dir() / "editor-settings.json";
}

bool EditorSettings::load()
{
    QFile file(paths::to_qstring(paths::file_to_read(settings_file())));
    if (!file.open(QIODevice::ReadOnly)) {
        // Returns false even when the migration worked and saved a new file.
        migrate_popup_prefs();
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Content that is not a JSON object, such as an array or broken text, leaves every field
    // unchanged and runs no migration.
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    read_string(o, "default_output_dir", default_output_dir);
    read_string(o, "default_filename_template", default_filename_template);
    read_bool(o, "open_folder_after_save", open_folder_after_save);
    read_bool(o, "upload_after_save", upload_after_save);
    read_int(o, "trim_mode_default", trim_mode_default);
    read_bool(o, "snap_to_keyframes", snap_to_keyframes);
    read_bool(o, "faststart_remux", faststart_remux);
    read_string(o, "default_codec_preset", default_codec_preset);
    read_int(o, "volume_pct", volume_pct);
    read_bool(o, "audio_muted", audio_muted);
    default_speed = o.value(QLatin1String("default_speed")).toDouble(default_speed);
    read_string(o, "theme_variant", theme_variant);
    read_bool(o, "show_waveform", show_waveform);
    read_bool(o, "show_pending_strip", show_pending_strip);
    read_bool(o, "autosave_project", autosave_project);
    read_int(o, "autosave_interval_s", autosave_interval_s);
    // Cleared first, so non-string entries are dropped and a missing key leaves the list empty.
    // recent_projects_cap is not applied here.
    recent_projects.clear();
    for (const QJsonValue& entry : o.value(QLatin1String("recent_projects")).toArray()) {
        if (entry.isString())
            recent_projects.append(entry.toString());
    }
    read_int(o, "recent_projects_cap", recent_projects_cap);
    read_bool(o, "check_updates_on_start", check_updates_on_start);
    return true;
}

bool EditorSettings::save() const
{
    QJsonObject o;
    o.insert("default_output_dir", default_output_dir);
    o.insert("default_filename_template", default_filename_template);
    o.insert("open_folder_after_save", open_folder_after_save);
    o.insert("upload_after_save", upload_after_save);
    o.insert("trim_mode_default", trim_mode_default);
    o.insert("snap_to_keyframes", snap_to_keyframes);
    o.insert("faststart_remux", faststart_remux);
    o.insert("default_codec_preset", default_codec_preset);
    o.insert("volume_pct", volume_pct);
    o.insert("audio_muted", audio_muted);
    o.insert("default_speed", default_speed);
    o.insert("theme_variant", theme_variant);
    o.insert("show_waveform", show_waveform);
    o.insert("show_pending_strip", show_pending_strip);
    o.insert("autosave_project", autosave_project);
    o.insert("autosave_interval_s", autosave_interval_s);
    o.insert("recent_projects", QJsonArray::fromStringList(recent_projects));
    o.insert("recent_projects_cap", recent_projects_cap);
    o.insert("check_updates_on_start", check_updates_on_start);
    return queue::write_json_file_atomic(settings_file(), QJsonDocument(o));
}

void EditorSettings::migrate_popup_prefs()
{
    const std::filesystem::path old_file = popup_prefs_file();
    // A missing or non-object file ends the migration with no field changed.
    const QJsonDocument doc = queue::read_json_file(old_file);
    if (!doc.isObject())
        return;
    const PopupPrefs prefs = popup_prefs_from_json(doc.object());
    // Only these four values come over; every other field keeps its default.
    open_folder_after_save = prefs.open_folder_after_save;
    upload_after_save = prefs.upload_after_save;
    volume_pct = prefs.volume_pct;
    audio_muted = prefs.audio_muted;
    // The old file is the only copy of the user's values until the new one is written.
    if (!save())
        return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing. A file left behind is not read
    // again, because load migrates only when the settings file cannot be opened.
    std::filesystem::remove(old_file, ec);
}

}  // namespace vexo::editor
