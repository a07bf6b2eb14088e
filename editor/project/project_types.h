// Plain value records of a clip-editor project and the small kind codes they carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::editor {

// Kind codes are stored as plain ints in the records; the enums name the values.
enum class ClipKind : int { Video = 0, Text = 1 };
enum class TrackKind : int { Video = 0, Audio = 1 };
// Any other transition code survives copying and saving; the render treats it as Fade.
enum class TransitionKind : int { None = 0, Fade = 1, FadeBlack = 2, WipeLeft = 3 };

constexpr int kind_code(ClipKind kind)
{
    return static_cast<int>(kind);
}
constexpr int kind_code(TrackKind kind)
{
    return static_cast<int>(kind);
}
constexpr int kind_code(TransitionKind kind)
{
    return static_cast<int>(kind);
}

// A number that no clip or track record made before it in this process has.
std::uint64_t new_record_uid();

// Strings hold UTF-8 text.
struct Effects {
    double brightness = 0.0;
    double contrast = 1.0;
    double saturation = 1.0;
    int scale_h = 0;  // pixels; 0 keeps the size
    bool ken_burns = false;
    double ken_burns_zoom_to = 1.2;
    std::filesystem::path lut_path;  // empty: no lookup table
};

struct Transform {
    double pos_x = 0.0;  // pixels
    double pos_y = 0.0;  // pixels
    double scale_x = 1.0;
    double scale_y = 1.0;
    double rotation_deg = 0.0;
    double opacity = 1.0;  // 0..1
    int z_order = 0;
};

struct TextOverlay {
    std::string text;
    std::string font_family = "Arial";  // empty: the text renderer's default font
    int font_size = 48;                 // pixels
    std::string color_hex = "#FFFFFF";
    std::string box_color;  // empty: no box
    int box_alpha = 128;    // 0..255
    int border_w = 0;       // pixels
};

struct ProjectClip {
    int kind = kind_code(ClipKind::Video);
    std::filesystem::path source;
    double t_in = 0.0;   // seconds inside the source
    double t_out = 0.0;  // seconds inside the source
    std::string label;
    Effects effects;
    int transition_in = kind_code(TransitionKind::None);
    double transition_dur = 0.5;  // seconds
    bool mute_audio = false;
    int volume_pct = 100;
    int track_idx = 0;
    double timeline_start = 0.0;  // seconds
    int link_group = 0;           // 0: not linked
    Transform transform;
    TextOverlay text_overlay;
    // Which clip this is while the editor runs, so that views follow it through edits that
    // move it in the list; never saved. A copy the project takes in beside its original
    // gets a new one.
    std::uint64_t uid = new_record_uid();
};

struct Track {
    int kind = kind_code(TrackKind::Video);
    std::string name;
    bool muted = false;
    bool solo = false;
    bool locked = false;
    int height_px = 36;
    int volume_pct = 100;
    std::uint64_t uid = new_record_uid();  // as ProjectClip::uid
};

// The tracks of a new project: "V1" (video) then "A1" (audio), otherwise default.
std::vector<Track> default_tracks();

}  // namespace vexo::editor
