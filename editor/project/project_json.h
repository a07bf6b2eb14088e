// JSON form of the project records. Readers start from the record's defaults and
// take a key only when it has the expected JSON type; they never fail.
#pragma once

#include "editor/project/project_types.h"

#include <QJsonObject>

namespace vexo::editor {

QJsonObject effects_to_json(const Effects& effects);
Effects effects_from_json(const QJsonObject& object);

QJsonObject transform_to_json(const Transform& transform);
Transform transform_from_json(const QJsonObject& object);

QJsonObject text_overlay_to_json(const TextOverlay& overlay);
TextOverlay text_overlay_from_json(const QJsonObject& object);

QJsonObject clip_to_json(const ProjectClip& clip);
ProjectClip clip_from_json(const QJsonObject& object);

QJsonObject track_to_json(const Track& track);
Track track_from_json(const QJsonObject& object);

// The ranges every value of a project file is kept within, on reading and on writing,
// so that what is saved loads back unchanged: times between 0 and kMaxTime_s, gains,
// sizes and picture settings within what the render can use. Not-a-number reads as the
// field's default; anything else out of range as the nearest bound.
constexpr double kMaxTime_s = 1e6;
Effects in_file_bounds(Effects effects);
Transform in_file_bounds(Transform transform);
TextOverlay in_file_bounds(TextOverlay overlay);
ProjectClip in_file_bounds(ProjectClip clip);
Track in_file_bounds(Track track);
int canvas_in_file_bounds(int size_px);

// `key` as an int: only a whole number that fits in 32 bits, else `fallback`.
int read_json_int(const QJsonObject& object, const char* key, int fallback);

}  // namespace vexo::editor
