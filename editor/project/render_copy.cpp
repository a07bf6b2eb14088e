/*
 * Free helpers shared by Project and RenderCopy: collecting the distinct video sources, listing
 * those without info, and building the ffmpeg command. RenderCopy's methods call the same helpers
 * on its own copies, so a render built from a copy matches one built from the project at copy
 * time.
 */
#include "editor/project/render_copy.h"

#include <QStandardPaths>

namespace vexo::editor {

std::set<std::filesystem::path> video_sources(const std::vector<ProjectClip>& clips)
{
    // A std::set removes duplicates and orders the paths, so sources_without_info lists each path
    // once, in path order.
    std::set<std::filesystem::path> sources;
    for (const ProjectClip& clip : clips) {
        if (clip.kind == kind_code(ClipKind::Video) && !clip.source.empty())
            sources.insert(clip.source);
    }
    return sources;
}

std::vector<std::filesystem::path> sources_without_info(const std::vector<ProjectClip>& clips,
                                                        const SourceInfo& known)
{
    std::vector<std::filesystem::path> unknown;
    for (const std::filesystem::path& source : video_sources(clips)) {
        if (!known.count(source))
            unknown.push_back(source);
    }
    return unknown;
}

QStringList render_command(const std::vector<ProjectClip>& clips, const FilterGraph& graph,
                           int canvas_w, int canvas_h, const std::filesystem::path& output)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The empty list is returned before the graph is used when there are no clips or no ffmpeg was
    // found on the PATH.
    if (ffmpeg.isEmpty() || clips.empty())
        return {};
    return make_render_command(ffmpeg, graph, canvas_w, canvas_h, output);
}

std::vector<std::filesystem::path> RenderCopy::sources_without_info() const
{
    return editor::sources_without_info(clips, source_info);
}

FilterGraph RenderCopy::build_filter_graph() const
{
    return make_filter_graph(clips, tracks, canvas_w, canvas_h, GraphInputs::Ffmpeg, source_info);
}

}  // namespace vexo::editor
