#include "editor/project/preview_builder.h"

#include "editor/project/filter_graph.h"
#include "editor/project/preview_target.h"
#include "editor/project/project.h"
#include "paths/paths.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo::editor {

namespace {

// libmpv names its inputs by track and ignores ffmpeg's input trimming, so the preview
// takes the render graph in the form libmpv accepts.
FilterGraph preview_graph(const Project& project)
{
    return make_filter_graph(project.clips, project.tracks, project.canvas_w, project.canvas_h,
                             GraphInputs::Mpv, project.source_info);
}

}  // namespace

PreviewInputs split_preview_inputs(const QStringList& inputs)
{
    PreviewInputs out;
    bool have_primary = false;
    for (int i = 0; i + 1 < inputs.size(); ++i) {
        if (inputs[i] != QLatin1String("-i"))
            continue;
        const QString& file = inputs[i + 1];
        if (!have_primary) {
            out.primary = paths::path_from_qstring(file);
            have_primary = true;
        } else {
            out.external_files << file;
        }
    }
    return out;
}

PreviewBuilder::PreviewBuilder(Project* project, PreviewTarget* player, QObject* parent)
    : QObject(parent), project(project), player(player)
{
    debounce.setSingleShot(true);
    debounce.setInterval(kDebounceMs);
    connect(&debounce, &QTimer::timeout, this, &PreviewBuilder::on_debounce_timeout);
    if (project) {
        connect(project, &Project::changed, this, &PreviewBuilder::mark_dirty);
        // A source's track counts change the graph's labels and its silent clips.
        connect(project, &Project::source_info_changed, this,
                &PreviewBuilder::on_source_info_changed);
    }
}

PreviewBuilder::~PreviewBuilder()
{
    debounce.stop();
}

void PreviewBuilder::mark_dirty()
{
    generation.fetch_add(1);
    debounce.start();
}

void PreviewBuilder::on_source_info_changed()
{
    if (project && preview_graph(*project).filter_complex != shown_graph)
        mark_dirty();
}

void PreviewBuilder::on_debounce_timeout()
{
    if (!project)
        return;
    const int built_for = generation.load();
    // Sources added by any road get probed; their answers rebuild the preview.
    project->probe_unknown_sources();
    const FilterGraph graph = preview_graph(*project);
    const QString text = graph.filter_complex;
    const QStringList inputs = graph.inputs;

    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this,
            [this, built_for, text, inputs, watcher] {
                watcher->deleteLater();
                if (generation.load() != built_for)
                    return;  // a newer change will build again when its own quiet period ends
                const PreviewInputs files = split_preview_inputs(inputs);
                if (text.isEmpty() || files.primary.empty()) {
                    // Nothing to show: the player must not go on showing the last clip.
                    if (!shown_graph.isEmpty() && player)
                        player->unload();
                    shown_graph.clear();
                    return;
                }
                shown_graph = text;
                emit rebuilt(text, files.external_files, files.primary);
                if (player)
                    player->load_graph(files.primary, files.external_files, text);
            });
    watcher->setFuture(QtConcurrent::run([text] { (void)text.size(); }));
}

}  // namespace vexo::editor
