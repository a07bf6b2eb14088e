// What a render reads from a project, copied when the render is asked for: edits made while
// its sources are probed, or another clip opened in the same window, leave it as it was.
#pragma once

#include "editor/project/filter_graph.h"
#include "editor/project/project_types.h"

#include <QStringList>

#include <filesystem>
#include <set>
#include <vector>

namespace vexo::editor {

// The sources of the video clips among `clips`.
std::set<std::filesystem::path> video_sources(const std::vector<ProjectClip>& clips);

// Those of them whose tracks `known` does not tell.
std::vector<std::filesystem::path> sources_without_info(const std::vector<ProjectClip>& clips,
                                                        const SourceInfo& known);

// ffmpeg (found on the PATH only) followed by its arguments rendering `graph` of `clips`;
// empty when ffmpeg is not on the PATH, there are no clips or the graph is empty.
QStringList render_command(const std::vector<ProjectClip>& clips, const FilterGraph& graph,
                           int canvas_w, int canvas_h, const std::filesystem::path& output);

struct RenderCopy {
    std::vector<ProjectClip> clips;
    std::vector<Track> tracks;
    int canvas_w = 0;
    int canvas_h = 0;
    // What was known of the clips' sources when the copy was taken; a probe's answers are
    // added here.
    SourceInfo source_info;

    std::vector<std::filesystem::path> sources_without_info() const;
    FilterGraph build_filter_graph() const;
};

}  // namespace vexo::editor
