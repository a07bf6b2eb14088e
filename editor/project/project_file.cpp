// Project::save and Project::load: the JSON project file.
#include "editor/project/project.h"

#include "editor/project/project_json.h"
#include "paths/atomic_file.h"
#include "queue/json_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <algorithm>

namespace vexo::editor {

namespace {

constexpr int kFileVersion = 2;

}  // namespace

bool Project::save(const std::filesystem::path& path) const
{
    QJsonArray track_array;
    for (const Track& track : tracks)
        track_array.append(track_to_json(track));
    QJsonArray clip_array;
    for (const ProjectClip& clip : clips)
        clip_array.append(clip_to_json(clip));

    QJsonObject root;
    root["version"] = kFileVersion;
    root["canvas_w"] = canvas_w;
    root["canvas_h"] = canvas_h;
    root["tracks"] = track_array;
    root["clips"] = clip_array;
    // A full disk or a crash mid-write must not cost the user the previous file.
    return paths::write_file_atomic(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

bool Project::load(const std::filesystem::path& path)
{
    const QJsonDocument doc = queue::read_json_file(path);
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();

    const int version = read_json_int(root, "version", 1);
    canvas_w = read_json_int(root, "canvas_w", 1920);
    canvas_h = read_json_int(root, "canvas_h", 1080);
    clips.clear();
    tracks.clear();
    last_link_group = 0;

    const QJsonArray clip_array = root.value(QLatin1String("clips")).toArray();
    if (version < kFileVersion) {
        // Older files had one track: lay their clips end to end on it. Their "tracks"
        // are not read; the default tracks are added below.
        double start_s = 0.0;
        for (const QJsonValue& value : clip_array) {
            ProjectClip clip = clip_from_json(value.toObject());
            clip.track_idx = 0;
            clip.timeline_start = start_s;
            clip.link_group = 0;
            start_s += std::max(0.0, clip.t_out - clip.t_in);
            clips.push_back(std::move(clip));
        }
    } else {
        for (const QJsonValue& value : root.value(QLatin1String("tracks")).toArray())
            tracks.push_back(track_from_json(value.toObject()));
        for (const QJsonValue& value : clip_array) {
            clips.push_back(clip_from_json(value.toObject()));
            last_link_group = std::max(last_link_group, clips.back().link_group);
        }
    }
    if (tracks.empty())
        tracks = default_tracks();

    undo_stack->clear();
    emit changed();
    return true;
}

}  // namespace vexo::editor
