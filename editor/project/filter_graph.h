// A project's render graph for ffmpeg, and the builders of the graph and the render command.
#pragma once

#include "editor/project/project_types.h"
#include "media/media_probe.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <vector>

namespace vexo::editor {

// Everything empty when the project cannot be rendered; test `filter_complex`.
struct FilterGraph {
    QStringList inputs;      // six per input clip: -ss in -to out -i file
    QString filter_complex;  // statements joined with ";"
    QString video_out;       // "[vo]"
    QString audio_out;       // "[ao]"
    // How long the render lasts: the end of the longest video track, where the clips of a
    // track follow one another and a transition overlaps two clips by as much as both can
    // give. 0 when no clip lies on a video track.
    double length_s = 0;
};

// How the graph names its inputs and where the clips are cut to their in and out points.
enum class GraphInputs {
    Ffmpeg,  // ffmpeg's [N:v:0]/[N:a:0]; the "-ss"/"-to" of each input trim it
    Mpv,     // libmpv's track labels [vidK]/[aidK]: libmpv numbers the tracks of each kind
             // from 1 across the "-i" files in order, so K counts the tracks of the files
             // before; libmpv ignores "-ss"/"-to", so trim/atrim inside the graph cut each clip
};

// What the probe found in each source file. A source missing here is taken to hold one
// video and one audio track.
using SourceInfo = std::map<std::filesystem::path, media::MediaInfo>;

// Frame rate of every clip in the graph: joins and overlays need one common rate.
constexpr int kGraphFps = 60;

// The graph of these clips on these tracks: every clip of a video track trimmed,
// filtered, fitted into the canvas (aspect kept, padded, square pixels, kGraphFps),
// made exactly as long as the clip (last picture held, sound padded with silence; a
// source without sound gives silence) and joined per track (cut, or a transition no
// longer than either clip), the tracks overlaid and their sound mixed, text clips drawn
// on top, audio-track gains applied. Clips on audio tracks are not rendered; their
// sound comes from the linked video clip's file.
FilterGraph make_filter_graph(const std::vector<ProjectClip>& clips,
                              const std::vector<Track>& tracks, int canvas_w, int canvas_h,
                              GraphInputs input_labels = GraphInputs::Ffmpeg,
                              const SourceInfo& sources = {});

// ffmpeg's full command line (program first) rendering `graph` to `output` as H.264
// in yuv420p (what players and services accept) and AAC, scaled to the canvas. Input
// files and the output carry the "file:" prefix so that ffmpeg opens them as local
// files. Empty when `ffmpeg` is empty or the graph is empty.
QStringList make_render_command(const QString& ffmpeg, const FilterGraph& graph, int canvas_w,
                                int canvas_h, const std::filesystem::path& output);

}  // namespace vexo::editor
