// The project loader: any file either loads or is refused; what loads saves, loads and
// saves again to the same bytes, and builds a graph and command with no NUL in them.
#include "fuzz_support.h"

#include "editor/project/filter_graph.h"
#include "editor/project/project.h"

#include <QString>
#include <QStringList>

using vexo::editor::Project;
using vexo::fuzz::check;

namespace {

bool holds_nul(const QStringList& list)
{
    for (const QString& item : list) {
        if (item.contains(QChar(u'\0')))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Project project;
    if (!project.load_json(json))
        return 0;
    const QByteArray saved = project.to_json();
    Project again;
    check(again.load_json(saved), "a saved project loads");
    check(again.to_json() == saved, "save, load, save writes the same bytes");

    const vexo::editor::FilterGraph graph = vexo::editor::make_filter_graph(
        project.clips, project.tracks, project.canvas_w, project.canvas_h);
    const QStringList command = vexo::editor::make_render_command(
        QStringLiteral("ffmpeg"), graph, project.canvas_w, project.canvas_h, "out.mp4");
    check(!holds_nul(command), "no NUL reaches ffmpeg's arguments");
    check(graph.filter_complex.isEmpty() == command.isEmpty(), "a graph gives a command");
    const vexo::editor::FilterGraph preview =
        vexo::editor::make_filter_graph(project.clips, project.tracks, project.canvas_w,
                                        project.canvas_h, vexo::editor::GraphInputs::Mpv);
    check(!holds_nul(preview.inputs) && !preview.filter_complex.contains(QChar(u'\0')),
          "no NUL reaches the preview");
    return 0;
}
