#include "editor/ui/clip_editor_window.h"

#include "editor/project/preview_builder.h"
#include "editor/project/project.h"
#include "editor/ui/editor_files.h"
#include "editor/ui/mpv_player.h"
#include "editor/ui/project_bin_dock.h"
#include "editor/ui/render_job.h"
#include "editor/ui/timeline_widget.h"
#include "editor/ui/transport_bar.h"
#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "media/stopping_watcher.h"
#include "media/trimmer.h"
#include "paths/paths.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vexo::editor {

namespace {

constexpr int kPollMs = 60;
constexpr double kUnknownDurationS = 60.0;

QString file_name_text(const std::filesystem::path& path)
{
    return paths::to_qstring(path.filename());
}

}  // namespace

double probe_clip_duration_s(const std::filesystem::path& clip,
                             std::optional<media::MediaInfo>* probed, std::stop_token stop)
{
    const std::optional<media::MediaInfo> info =
        media::probe_media(clip, media::kProbeTimeoutMs, std::move(stop));
    if (probed)
        *probed = info;
    // No answer, or no usable duration ("N/A", zero, negative, NaN): an hour-long guess
    // would make the timeline useless, a minute is enough to work with.
    if (!info || !(info->duration_s > 0))
        return kUnknownDurationS;
    return info->duration_s;
}

void probe_clip_duration_async(const std::filesystem::path& clip, QObject* context,
                               std::function<void(const ClipProbe&)> done)
{
    // The watcher dies with `context`, and with it the callback and the probe.
    auto* watcher = new media::StoppingWatcher<ClipProbe>(context);
    QObject::connect(watcher, &QFutureWatcher<ClipProbe>::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run([clip, stop = watcher->stop_token()] {
        ClipProbe probe;
        probe.duration_s = probe_clip_duration_s(clip, &probe.info, stop);
        return probe;
    }));
}

ClipEditorWindow::ClipEditorWindow(const std::filesystem::path& clip, QWidget* parent)
    : QMainWindow(parent), source_path(clip)
{
    output_dir = clip.empty() ? paths::path_from_qstring(QStandardPaths::writableLocation(
                                    QStandardPaths::MoviesLocation))
                              : clip.parent_path();
    project = new Project(this);
    load_popup_prefs();
    setWindowTitle(clip.empty() ? QStringLiteral("Vexo Clips Editor")
                                : QStringLiteral("Vexo Clips - %1").arg(file_name_text(clip)));
    resize(1280, 760);
    setMinimumSize(800, 500);

    build_ui();
    build_actions();
    restore_layout();
    sync_view_menu();

    player = std::make_unique<MpvPlayer>(this);
    player->set_wid(static_cast<std::int64_t>(video_surface->winId()));
    preview = new PreviewBuilder(project, player.get(), this);

    poll_timer = new QTimer(this);
    poll_timer->setInterval(kPollMs);
    connect(poll_timer, &QTimer::timeout, this, &ClipEditorWindow::poll_player);
    poll_timer->start();

    if (!source_path.empty())
        load_clip(source_path);
    else
        set_status(QStringLiteral("Empty project — File → Import Clip to begin"));
}

ClipEditorWindow::~ClipEditorWindow()
{
    save_layout();
    // A render still running is killed with its process object; its end must not reach
    // a window that is going away.
    for (RenderJob* render : findChildren<RenderJob*>(QString(), Qt::FindDirectChildrenOnly))
        render->disconnect(this);
    project_path.clear();
    trim_job.clear();
    // libmpv still renders into the video surface: end it before the widgets go.
    player.reset();
}

void ClipEditorWindow::build_ui()
{
    auto* central = new QWidget(this);
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    central_layout->setSpacing(0);

    splitter = new QSplitter(Qt::Vertical, central);
    auto* top = new QWidget(splitter);
    auto* top_layout = new QVBoxLayout(top);
    top_layout->setContentsMargins(0, 0, 0, 0);
    top_layout->setSpacing(0);

    // Qt makes the siblings of a native widget native too, and a native transport bar
    // would make every ancestor native: the surface sits alone in a plain holder.
    auto* video_holder = new QWidget(top);
    auto* holder_layout = new QVBoxLayout(video_holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->setSpacing(0);
    video_holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    top_layout->addWidget(video_holder, 1);

    video_surface = new QWidget(video_holder);
    video_surface->setStyleSheet(QStringLiteral("background:#000000;"));
    video_surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Its own native window for libmpv to render into, without making the parents native.
    video_surface->setAttribute(Qt::WA_DontCreateNativeAncestors);
    video_surface->setAttribute(Qt::WA_NativeWindow);
    holder_layout->addWidget(video_surface);

    transport = new TransportBar(top);
    top_layout->addWidget(transport, 0);

    timeline = new TimelineWidget(splitter);
    timeline->set_project(project);

    splitter->addWidget(top);
    splitter->addWidget(timeline);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    central_layout->addWidget(splitter, 0);
    setCentralWidget(central);

    build_docks();

    status_label = new QLabel(QString(), this);
    // The status line shows file names and what the web service answered.
    status_label->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(status_label, 1);

    build_menu();
}

void ClipEditorWindow::poll_player()
{
    if (!player || !timeline || !transport)
        return;
    const double d = player->duration();
    const double t = player->time_pos();
    if (t >= 0) {
        timeline->set_playhead(t);
        transport->set_time(t, d > 0 ? d : 0.0);
    }
    transport->set_playing(!player->is_paused());
}

void ClipEditorWindow::open_clip(const std::filesystem::path& path)
{
    if (paths::same_path(path, source_path))
        return;
    if (trim_job && trim_job->running())
        trim_job->cancel();
    load_clip(path);
}

void ClipEditorWindow::load_clip(const std::filesystem::path& path)
{
    if (path.empty())
        return;
    abandon_probes();
    source_path = path;
    // A clip starts a project of its own: Save asks where instead of writing over the
    // project file loaded before.
    project_path.clear();
    output_dir = path.parent_path().make_preferred();
    setWindowTitle(QStringLiteral("Vexo Clips - %1").arg(file_name_text(path)));

    // An undo step of its own, so that older steps never meet a clip list they did not make.
    // Done now: what is imported while the clip is probed joins it instead of going with
    // the clips it replaces.
    project->remove_all_clips(QStringLiteral("Close Clips"));
    const std::uint64_t ticket = ++open_ticket;
    open_pending = true;
    set_status(QStringLiteral("Opening %1...").arg(file_name_text(path)));
    probe_clip_duration_async(path, this, [this, path, ticket](const ClipProbe& probe) {
        if (ticket != open_ticket)
            return;
        project->note_source(path, probe.info);
        finish_load_clip(path, probe.duration_s);
    });
}

void ClipEditorWindow::abandon_probes()
{
    // A clip that never arrived is not the window's: the dock may open it again.
    if (open_pending)
        forget_clip();
    open_pending = false;
    ++open_ticket;
    if (bin)
        bin->abandon_imports();
}

void ClipEditorWindow::forget_clip()
{
    source_path.clear();
    setWindowTitle(QStringLiteral("Vexo Clips Editor"));
}

void ClipEditorWindow::finish_load_clip(const std::filesystem::path& path, double duration_s)
{
    open_pending = false;
    project->add_source_clips(path, duration_s, QStringLiteral("Open Clip"),
                              QStringLiteral("Open Clip Audio"));

    if (player) {
        player->set_mute(audio_muted);
        player->set_volume(volume_pct);
    }
    set_status(QStringLiteral("Imported %1 (%2 s)")
                   .arg(file_name_text(path), QString::number(duration_s, 'f', 2)));
}

void ClipEditorWindow::set_status(const QString& text)
{
    if (status_label)
        status_label->setText(text);
}

QString ClipEditorWindow::status_text() const
{
    return status_label ? status_label->text() : QString();
}

void ClipEditorWindow::restore_layout()
{
    restore_window_layout(*this, layout_file());
}

void ClipEditorWindow::save_layout()
{
    save_window_layout(*this, layout_file());
}

void ClipEditorWindow::load_popup_prefs()
{
    const PopupPrefs prefs = read_popup_prefs(popup_prefs_file());
    open_folder_after_save = prefs.open_folder_after_save;
    upload_after_save = prefs.upload_after_save;
    volume_pct = prefs.volume_pct;
    audio_muted = prefs.audio_muted;
}

void ClipEditorWindow::save_popup_prefs()
{
    write_popup_prefs(popup_prefs_file(),
                      {open_folder_after_save, upload_after_save, volume_pct, audio_muted});
}

}  // namespace vexo::editor
