#include "editor/project/project.h"

#include <QFutureWatcher>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo::editor {

FilterGraph Project::build_filter_graph() const
{
    return make_filter_graph(clips, tracks, canvas_w, canvas_h, GraphInputs::Ffmpeg, source_info);
}

QStringList Project::build_render_command(const std::filesystem::path& output) const
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty() || clips.empty())
        return {};
    return make_render_command(ffmpeg, build_filter_graph(), canvas_w, canvas_h, output);
}

void Project::note_source(const std::filesystem::path& source,
                          const std::optional<media::MediaInfo>& info)
{
    probed_sources.insert(source);
    if (!info)
        return;
    const auto known = source_info.find(source);
    if (known != source_info.end() && known->second == *info)
        return;
    source_info[source] = *info;
    emit source_info_changed();
}

std::set<std::filesystem::path> Project::video_sources() const
{
    std::set<std::filesystem::path> sources;
    for (const ProjectClip& clip : clips) {
        if (clip.kind == kind_code(ClipKind::Video) && !clip.source.empty())
            sources.insert(clip.source);
    }
    return sources;
}

std::vector<std::filesystem::path> Project::sources_without_info() const
{
    std::vector<std::filesystem::path> unknown;
    for (const std::filesystem::path& source : video_sources()) {
        if (!source_info.count(source))
            unknown.push_back(source);
    }
    return unknown;
}

void Project::probe_unknown_sources()
{
    for (const std::filesystem::path& source : video_sources()) {
        if (probed_sources.count(source))
            continue;
        probed_sources.insert(source);
        using Answer = std::optional<media::MediaInfo>;
        auto* watcher = new QFutureWatcher<Answer>(this);
        connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher, source] {
            watcher->deleteLater();
            note_source(source, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run([source] { return media::probe_media(source); }));
    }
}

}  // namespace vexo::editor
