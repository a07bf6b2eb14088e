// Project::save and Project::load: the JSON project file.
#include "editor/project/project.h"

#include "editor/project/project_json.h"
#include "paths/atomic_file.h"
#include "paths/kept_copy.h"
#include "paths/paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUndoStack>

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <utility>

namespace vexo::editor {

namespace {

constexpr int kFileVersion = 2;

// Far above any real project; a video picked by mistake in the Open dialog is not read.
constexpr qint64 kMaxFileBytes = qint64(64) << 20;

// The first text or path of these records that holds a NUL character, described for
// the user; empty when there is none. ffmpeg and the file system would see such a value
// cut at the NUL: a source path could then name another, existing file.
QString nul_field(const std::vector<ProjectClip>& clips, const std::vector<Track>& tracks)
{
    const auto has_nul = [](const auto& value) {
        return value.find(typename std::decay_t<decltype(value)>::value_type{}) !=
               std::decay_t<decltype(value)>::npos;
    };
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ProjectClip& c = clips[i];
        const std::pair<const char*, bool> fields[] = {
            {"source", has_nul(c.source.native())},
            {"label", has_nul(c.label)},
            {"lut_path", has_nul(c.effects.lut_path.native())},
            {"text", has_nul(c.text_overlay.text)},
            {"font_family", has_nul(c.text_overlay.font_family)},
            {"color_hex", has_nul(c.text_overlay.color_hex)},
            {"box_color", has_nul(c.text_overlay.box_color)},
        };
        for (const auto& [name, bad] : fields) {
            if (bad)
                return QStringLiteral("clip %1: \"%2\" holds a NUL character")
                    .arg(i + 1)
                    .arg(QLatin1String(name));
        }
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (has_nul(tracks[i].name))
            return QStringLiteral("track %1: \"name\" holds a NUL character").arg(i + 1);
    }
    return {};
}

bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

}  // namespace

QByteArray Project::to_json() const
{
    QJsonArray track_array;
    for (const Track& track : tracks)
        track_array.append(track_to_json(track));
    QJsonArray clip_array;
    for (const ProjectClip& clip : clips)
        clip_array.append(clip_to_json(clip));

    QJsonObject root;
    root["version"] = kFileVersion;
    root["canvas_w"] = canvas_in_file_bounds(canvas_w);
    root["canvas_h"] = canvas_in_file_bounds(canvas_h);
    root["tracks"] = track_array;
    root["clips"] = clip_array;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool Project::save(const std::filesystem::path& path, QString* reason) const
{
    // A full disk or a crash mid-write must not cost the user the previous file.
    std::error_code ec;
    if (paths::write_file_atomic(path, to_json(), ".tmp", platform::FileAccess::everyone, &ec))
        return true;
    return fail(reason, ec ? QString::fromStdString(ec.message())
                           : QStringLiteral("the file could not be written"));
}

bool Project::load(const std::filesystem::path& path, QString* reason)
{
    QFile file(paths::to_qstring(paths::file_to_read(path)));
    if (!file.open(QIODevice::ReadOnly))
        return fail(reason, QStringLiteral("the file cannot be opened"));
    const QString too_large = QStringLiteral(
                                  "the file is larger than %1 MiB, too large for a "
                                  "project file")
                                  .arg(kMaxFileBytes >> 20);
    if (file.size() > kMaxFileBytes)
        return fail(reason, too_large);
    // Bounded also for a file that grows meanwhile or tells no size.
    const QByteArray json = file.read(kMaxFileBytes + 1);
    if (json.size() > kMaxFileBytes)
        return fail(reason, too_large);
    return load_json(json, reason);
}

bool Project::load_json(const QByteArray& json, QString* reason)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(reason, QStringLiteral("not valid JSON: ") + error.errorString());
    if (!doc.isObject())
        return fail(reason, QStringLiteral("not a project: the file holds no JSON object"));
    const QJsonObject root = doc.object();

    // A newer editor's file may hold what this one would drop at the next save.
    const QJsonValue stored_version = root.value(QLatin1String("version"));
    if (stored_version.isDouble() && stored_version.toDouble() > kFileVersion)
        return fail(reason, QStringLiteral("the file was made by a newer version of Vexo Clips "
                                           "(project file version %1; this version reads up to "
                                           "%2)")
                                .arg(stored_version.toDouble())
                                .arg(kFileVersion));
    const int version = read_json_int(root, "version", 1);
    std::vector<ProjectClip> new_clips;
    std::vector<Track> new_tracks;
    int new_last_link_group = 0;

    const QJsonArray clip_array = root.value(QLatin1String("clips")).toArray();
    new_clips.reserve(static_cast<std::size_t>(clip_array.size()));
    if (version < kFileVersion) {
        // Older files had one track: lay their clips end to end on it. Their "tracks"
        // are not read; the default tracks are added below.
        double start_s = 0.0;
        for (const QJsonValue& value : clip_array) {
            ProjectClip clip = clip_from_json(value.toObject());
            clip.track_idx = 0;
            clip.timeline_start = start_s;
            clip.link_group = 0;
            // Bounded, so that the sum stays a finite time that saves and loads back.
            start_s = std::min(start_s + std::max(0.0, clip.t_out - clip.t_in), kMaxTime_s);
            new_clips.push_back(std::move(clip));
        }
    } else {
        for (const QJsonValue& value : root.value(QLatin1String("tracks")).toArray())
            new_tracks.push_back(track_from_json(value.toObject()));
        for (const QJsonValue& value : clip_array) {
            new_clips.push_back(clip_from_json(value.toObject()));
            new_last_link_group = std::max(new_last_link_group, new_clips.back().link_group);
        }
    }
    if (const QString bad = nul_field(new_clips, new_tracks); !bad.isEmpty())
        return fail(reason, bad);
    if (new_tracks.empty())
        new_tracks = default_tracks();

    canvas_w = canvas_in_file_bounds(read_json_int(root, "canvas_w", 1920));
    canvas_h = canvas_in_file_bounds(read_json_int(root, "canvas_h", 1080));
    clips = std::move(new_clips);
    tracks = std::move(new_tracks);
    last_link_group = new_last_link_group;

    undo_stack->clear();
    emit changed();
    return true;
}

}  // namespace vexo::editor
