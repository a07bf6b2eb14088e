#include "editor/project/project.h"

#include <QStandardPaths>

namespace vexo::editor {

FilterGraph Project::build_filter_graph() const
{
    return make_filter_graph(clips, tracks, canvas_w, canvas_h);
}

QStringList Project::build_render_command(const std::filesystem::path& output) const
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty() || clips.empty())
        return {};
    return make_render_command(ffmpeg, build_filter_graph(), canvas_w, canvas_h, output);
}

}  // namespace vexo::editor
