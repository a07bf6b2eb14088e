// Small project records for the render tests.
#pragma once

#include "editor/project/project_types.h"

#include <QString>

#include <ostream>

#include <initializer_list>
#include <string>
#include <vector>

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexo::test {

inline editor::ProjectClip joined(editor::ProjectClip clip, int transition, double dur_s = 0.5)
{
    clip.transition_in = transition;
    clip.transition_dur = dur_s;
    return clip;
}

inline editor::ProjectClip text_clip(const std::string& text, double t_in, double t_out)
{
    editor::ProjectClip clip;
    clip.kind = editor::kind_code(editor::ClipKind::Text);
    clip.text_overlay.text = text;
    clip.t_in = t_in;
    clip.t_out = t_out;
    return clip;
}

// Tracks of the given kind codes (0 video, 1 audio), otherwise default.
inline std::vector<editor::Track> tracks_of(std::initializer_list<int> kinds)
{
    std::vector<editor::Track> tracks;
    for (int kind : kinds) {
        editor::Track track;
        track.kind = kind;
        tracks.push_back(track);
    }
    return tracks;
}

}  // namespace vexo::test
