/*
 * Project methods that feed the render and keep track of what is known about each video source.
 * The filter graph and render command are built from the live clips, tracks and canvas size
 * together with source_info, while render_copy takes a snapshot holding only the source_info
 * entries its video sources need. probe_unknown_sources starts one background probe per source not
 * yet tried. Each answer reaches note_source in the project's thread, and source_info_changed is
 * emitted only for new or changed info.
 */
#include "editor/project/project.h"

#include "editor/project/render_copy.h"
#include "media/media_probe.h"
#include "media/stopping_watcher.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo::editor {

FilterGraph Project::build_filter_graph() const
{
    return make_filter_graph(clips, tracks, canvas_w, canvas_h, GraphInputs::Ffmpeg, source_info);
}

QStringList Project::build_render_command(const std::filesystem::path& output) const
{
    return render_command(clips, build_filter_graph(), canvas_w, canvas_h, output);
}

RenderCopy Project::render_copy() const
{
    RenderCopy copy{clips, tracks, canvas_w, canvas_h, {}};
    for (const std::filesystem::path& source : video_sources(clips)) {
        if (const auto known = source_info.find(source); known != source_info.end())
            copy.source_info.insert(*known);
    }
    return copy;
}

void Project::note_source(const std::filesystem::path& source,
                          const std::optional<media::MediaInfo>& info)
{
    // A source is marked as tried even when the probe gives no answer, so probe_unknown_sources
    // does not retry it.
    probed_sources.insert(source);
    if (!info)
        return;
    const auto known = source_info.find(source);
    if (known != source_info.end() && known->second == *info)
        return;
    source_info[source] = *info;
    emit source_info_changed();
}

std::vector<std::filesystem::path> Project::sources_without_info() const
{
    return editor::sources_without_info(clips, source_info);
}

void Project::probe_unknown_sources()
{
    for (const std::filesystem::path& source : video_sources(clips)) {
        if (probed_sources.count(source))
            continue;
        // Marked before the probe starts, so a second call while it is still running does not
        // start another probe for the same source.
        probed_sources.insert(source);
        using Answer = std::optional<media::MediaInfo>;
        // A probe under way ends with the project (its watcher is the project's child).
        auto* watcher = new media::StoppingWatcher<Answer>(this);
        connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher, source] {
            // deleteLater defers deletion until control returns to the event loop, so result()
            // below still reads a live watcher.
            watcher->deleteLater();
            note_source(source, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run([source, stop = watcher->stop_token()] {
            return media::probe_media(source, media::kProbeTimeoutMs, stop);
        }));
    }
}

}  // namespace vexo::editor
