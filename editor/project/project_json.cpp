/*
 * Converts the project's value records to and from QJsonObject, clamping their numbers into file
 * bounds. Writers clamp a copy with in_file_bounds and then write each field, so a file holds only
 * values the reader keeps unchanged. Readers start from a default-constructed record, replace each
 * field through the typed read_ helpers and read_json_int, and pass the result through
 * in_file_bounds once more. Nested effects, transform and text overlay objects come through
 * read_object, so a missing or wrongly typed key yields an empty object and the nested reader
 * returns plain defaults.
 */
#include "editor/project/project_json.h"

#include "paths/paths.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::editor {

namespace {

// A key of another JSON type than expected reads as the default.
double read_double(const QJsonObject& o, const char* key, double fallback)
{
    // A JSON string such as "1.5" is not converted and gives the fallback; NaN and out-of-range
    // values pass through here and are dealt with by the bounding step later.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

bool read_bool(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

std::string read_string(const QJsonObject& o, const char* key, const std::string& fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The QString is turned into UTF-8 bytes to match the records' strings; an escaped NUL in the
    // JSON survives here, and the load path rejects such a record afterwards.
    return v.isString() ? v.toString().toUtf8().toStdString() : fallback;
}

std::filesystem::path read_path(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing or non-string key gives an empty path, which for lut_path means no lookup table.
    return v.isString() ? paths::path_from_qstring(v.toString()) : std::filesystem::path();
}

QJsonObject read_object(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toObject();  // empty unless it is an object
}

double bounded(double value, double lo, double hi, double fallback)
{
    // NaN is tested first because std::clamp compares falsely against NaN and would return it
    // unchanged; infinities go to the nearest bound. Example: bounded(inf, 0, 1e6, 0) gives 1e6,
    // bounded(NaN, -1, 1, 0) gives 0, and bounded(-5, -1, 1, 0) gives -1.
    return std::isnan(value) ? fallback : std::clamp(value, lo, hi);
}

double time_bounded(double value_s, double fallback_s)
{
    // A negative time becomes 0 and one beyond kMaxTime_s becomes 1e6 seconds.
    return bounded(value_s, 0.0, kMaxTime_s, fallback_s);
}

}  // namespace

Effects in_file_bounds(Effects e)
{
    // The default record only supplies the fallback for a NaN field.
    const Effects d;
    // eq refuses values outside these ranges, and the whole render with it.
    e.brightness = bounded(e.brightness, -1.0, 1.0, d.brightness);
    e.contrast = bounded(e.contrast, -1000.0, 1000.0, d.contrast);
    e.saturation = bounded(e.saturation, 0.0, 3.0, d.saturation);
    // Negative heights become 0, which keeps the source size.
    e.scale_h = std::clamp(e.scale_h, 0, 16384);
    e.ken_burns_zoom_to = bounded(e.ken_burns_zoom_to, 0.0, 10.0, d.ken_burns_zoom_to);
    return e;
}

Transform in_file_bounds(Transform t)
{
    const Transform d;
    t.pos_x = bounded(t.pos_x, -1e5, 1e5, d.pos_x);
    t.pos_y = bounded(t.pos_y, -1e5, 1e5, d.pos_y);
    // The lower bound of 0.01 keeps a scale from reaching zero or turning negative.
    t.scale_x = bounded(t.scale_x, 0.01, 8.0, d.scale_x);
    t.scale_y = bounded(t.scale_y, 0.01, 8.0, d.scale_y);
    t.rotation_deg = bounded(t.rotation_deg, -3600.0, 3600.0, d.rotation_deg);
    t.opacity = bounded(t.opacity, 0.0, 1.0, d.opacity);
    return t;
}

TextOverlay in_file_bounds(TextOverlay t)
{
    // Integer fields cannot be NaN, so a plain clamp is enough; the strings are not checked here.
    t.font_size = std::clamp(t.font_size, 1, 1000);
    t.box_alpha = std::clamp(t.box_alpha, 0, 255);
    t.border_w = std::clamp(t.border_w, 0, 100);
    return t;
}

ProjectClip in_file_bounds(ProjectClip c)
{
    const ProjectClip d;
    // t_in and t_out are bounded separately and their order is not enforced; the old-file path in
    // load_json counts a reversed pair as zero length.
    c.t_in = time_bounded(c.t_in, d.t_in);
    c.t_out = time_bounded(c.t_out, d.t_out);
    c.effects = in_file_bounds(std::move(c.effects));
    c.transition_dur = time_bounded(c.transition_dur, d.transition_dur);
    c.volume_pct = std::clamp(c.volume_pct, 0, 1000);
    c.timeline_start = time_bounded(c.timeline_start, d.timeline_start);
    // The counter of link groups counts up from the largest stored one.
    c.link_group = std::clamp(c.link_group, 0, 1000000000);
    c.transform = in_file_bounds(c.transform);
    c.text_overlay = in_file_bounds(std::move(c.text_overlay));
    return c;
}

Track in_file_bounds(Track t)
{
    // The timeline adds up row heights.
    t.height_px = std::clamp(t.height_px, 8, 1000);
    // The same 0 to 1000 range as a clip's volume_pct.
    t.volume_pct = std::clamp(t.volume_pct, 0, 1000);
    return t;
}

// Clamping first keeps the result between 16 and 16384; both bounds are even, so clearing the low
// bit cannot leave that range. Example: 1081 becomes 1080, 5 becomes 16 and 20000 becomes 16384.
int canvas_in_file_bounds(int size_px)
{
    // H.264 in yuv420p needs even sizes: an odd one is rounded down.
    return std::clamp(size_px, 16, 16384) & ~1;
}

int read_json_int(const QJsonObject& o, const char* key, int fallback)
{
    // Examples: 3.0 gives 3, while 3.5, 1e10 and the string "3" all give the fallback.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // The range is checked on the double before the cast, because converting an out-of-range
    // double to int is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(d);
}

QJsonObject effects_to_json(const Effects& effects)
{
    const Effects e = in_file_bounds(effects);
    QJsonObject o;
    o["brightness"] = e.brightness;
    o["contrast"] = e.contrast;
    o["saturation"] = e.saturation;
    o["scale_h"] = e.scale_h;
    o["ken_burns"] = e.ken_burns;
    o["ken_burns_zoom_to"] = e.ken_burns_zoom_to;
    o["lut_path"] = paths::to_qstring(e.lut_path);
    return o;
}

Effects effects_from_json(const QJsonObject& o)
{
    Effects e;
    e.brightness = read_double(o, "brightness", e.brightness);
    e.contrast = read_double(o, "contrast", e.contrast);
    e.saturation = read_double(o, "saturation", e.saturation);
    e.scale_h = read_json_int(o, "scale_h", e.scale_h);
    e.ken_burns = read_bool(o, "ken_burns", e.ken_burns);
    e.ken_burns_zoom_to = read_double(o, "ken_burns_zoom_to", e.ken_burns_zoom_to);
    e.lut_path = read_path(o, "lut_path");
    return in_file_bounds(std::move(e));
}

QJsonObject transform_to_json(const Transform& transform)
{
    const Transform t = in_file_bounds(transform);
    QJsonObject o;
    o["pos_x"] = t.pos_x;
    o["pos_y"] = t.pos_y;
    o["scale_x"] = t.scale_x;
    o["scale_y"] = t.scale_y;
    o["rotation_deg"] = t.rotation_deg;
    o["opacity"] = t.opacity;
    // z_order has no bound and is written as stored.
    o["z_order"] = t.z_order;
    return o;
}

Transform transform_from_json(const QJsonObject& o)
{
    Transform t;
    t.pos_x = read_double(o, "pos_x", t.pos_x);
    t.pos_y = read_double(o, "pos_y", t.pos_y);
    t.scale_x = read_double(o, "scale_x", t.scale_x);
    t.scale_y = read_double(o, "scale_y", t.scale_y);
    t.rotation_deg = read_double(o, "rotation_deg", t.rotation_deg);
    t.opacity = read_double(o, "opacity", t.opacity);
    t.z_order = read_json_int(o, "z_order", t.z_order);
    return in_file_bounds(t);
}

QJsonObject text_overlay_to_json(const TextOverlay& overlay)
{
    const TextOverlay t = in_file_bounds(overlay);
    QJsonObject o;
    o["text"] = QString::fromStdString(t.text);
    o["font_family"] = QString::fromStdString(t.font_family);
    o["font_size"] = t.font_size;
    o["color_hex"] = QString::fromStdString(t.color_hex);
    o["box_color"] = QString::fromStdString(t.box_color);
    o["box_alpha"] = t.box_alpha;
    o["border_w"] = t.border_w;
    return o;
}

TextOverlay text_overlay_from_json(const QJsonObject& o)
{
    TextOverlay t;
    t.text = read_string(o, "text", t.text);
    t.font_family = read_string(o, "font_family", t.font_family);
    t.font_size = read_json_int(o, "font_size", t.font_size);
    t.color_hex = read_string(o, "color_hex", t.color_hex);
    t.box_color = read_string(o, "box_color", t.box_color);
    t.box_alpha = read_json_int(o, "box_alpha", t.box_alpha);
    t.border_w = read_json_int(o, "border_w", t.border_w);
    return in_file_bounds(std::move(t));
}

QJsonObject clip_to_json(const ProjectClip& clip)
{
    const ProjectClip c = in_file_bounds(clip);
    QJsonObject o;
    // Any kind code other than Text is written as "video", and the reader maps any string but
    // "text" to Video, so an unknown code such as 7 loads back as 0.
    o["kind"] = c.kind == kind_code(ClipKind::Text) ? "text" : "video";
    o["source"] = paths::to_qstring(c.source);
    o["t_in"] = c.t_in;
    o["t_out"] = c.t_out;
    o["label"] = QString::fromStdString(c.label);
    o["effects"] = effects_to_json(c.effects);
    // Written as the raw int, so transition codes without a name in TransitionKind are kept.
    o["transition_in"] = c.transition_in;
    o["transition_dur"] = c.transition_dur;
    o["mute_audio"] = c.mute_audio;
    o["volume_pct"] = c.volume_pct;
    o["transform"] = transform_to_json(c.transform);
    o["text_overlay"] = text_overlay_to_json(c.text_overlay);
    // track_idx is not bounded and is not checked against the number of tracks.
    o["track_idx"] = c.track_idx;
    o["timeline_start"] = c.timeline_start;
    o["link_group"] = c.link_group;
    return o;
}

ProjectClip clip_from_json(const QJsonObject& o)
{
    ProjectClip c;
    c.kind = read_string(o, "kind", "video") == "text" ? kind_code(ClipKind::Text)
                                                       : kind_code(ClipKind::Video);
    c.source = read_path(o, "source");
    c.t_in = read_double(o, "t_in", c.t_in);
    c.t_out = read_double(o, "t_out", c.t_out);
    c.label = read_string(o, "label", c.label);
    // A missing "effects" key gives an empty object, so the clip gets default effects.
    c.effects = effects_from_json(read_object(o, "effects"));
    c.transition_in = read_json_int(o, "transition_in", c.transition_in);
    c.transition_dur = read_double(o, "transition_dur", c.transition_dur);
    c.mute_audio = read_bool(o, "mute_audio", c.mute_audio);
    c.volume_pct = read_json_int(o, "volume_pct", c.volume_pct);
    c.transform = transform_from_json(read_object(o, "transform"));
    c.text_overlay = text_overlay_from_json(read_object(o, "text_overlay"));
    // Any 32-bit whole number is accepted; nothing here checks that the track exists.
    c.track_idx = read_json_int(o, "track_idx", c.track_idx);
    c.timeline_start = read_double(o, "timeline_start", c.timeline_start);
    c.link_group = read_json_int(o, "link_group", c.link_group);
    return in_file_bounds(std::move(c));
}

QJsonObject track_to_json(const Track& track)
{
    const Track t = in_file_bounds(track);
    QJsonObject o;
    // As with clips, any code other than Audio is written as "video" and loads back as Video.
    o["kind"] = t.kind == kind_code(TrackKind::Audio) ? "audio" : "video";
    o["name"] = QString::fromStdString(t.name);
    o["muted"] = t.muted;
    o["solo"] = t.solo;
    o["locked"] = t.locked;
    o["height_px"] = t.height_px;
    o["volume_pct"] = t.volume_pct;
    return o;
}

Track track_from_json(const QJsonObject& o)
{
    Track t;
    t.kind = read_string(o, "kind", "video") == "audio" ? kind_code(TrackKind::Audio)
                                                        : kind_code(TrackKind::Video);
    // The default name is empty.
    t.name = read_string(o, "name", t.name);
    t.muted = read_bool(o, "muted", t.muted);
    t.solo = read_bool(o, "solo", t.solo);
    t.locked = read_bool(o, "locked", t.locked);
    t.height_px = read_json_int(o, "height_px", t.height_px);
    t.volume_pct = read_json_int(o, "volume_pct", t.volume_pct);
    return in_file_bounds(std::move(t));
}

}  // namespace vexo::editor
