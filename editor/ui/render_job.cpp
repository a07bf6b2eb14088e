#include "editor/ui/render_job.h"

#include "editor/project/project.h"
#include "editor/ui/render_output.h"
#include "media/child_process.h"
#include "media/ffmpeg_progress.h"
#include "media/media_probe.h"
#include "media/mp4_check.h"
#include "media/stopping_watcher.h"
#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

namespace vexo::editor {

namespace {

constexpr int kErrorTailChars = 800;
constexpr int kKillWaitMs = 2000;

QString seconds_text(double seconds)
{
    return QString::number(seconds, 'f', 2);
}

struct Committed {
    QString fault;  // why the render failed; empty when it is kept
    QString note;   // where it was kept instead of the target, and why
};

// Checks, flushes and moves the render in place; runs on a worker.
Committed commit_checked(const std::filesystem::path& temp, const std::filesystem::path& target,
                         double length_s, const RenderFileCalls& calls)
{
    QString fault = render_output_fault(temp, length_s);
    std::error_code ec;
    // A reader that kept the flush out (Windows) leaves a render that was checked whole: it
    // is still put in place or kept beside, never thrown away.
    if (fault.isEmpty() && !platform::flush_file(temp, ec) &&
        ec != std::errc::device_or_resource_busy)
        fault = QStringLiteral("The render could not be written to the disk: %1")
                    .arg(QString::fromStdString(ec.message()));
    if (!fault.isEmpty()) {
        std::filesystem::remove(temp, ec);
        return {fault, {}};
    }
    return {{}, commit_render(temp, target, calls)};
}

}  // namespace

QString render_output_fault(const std::filesystem::path& temp, double length_s)
{
    // ffmpeg exits 0 after a failed write of its index (a full disk), and after writing
    // nothing at all (a clip past its source's end), so its word is not enough. With
    // +faststart the index comes before the media data.
    const media::Mp4Summary written = media::complete_mp4_summary(temp, true);
    if (written.tracks < 0)
        return QStringLiteral("ffmpeg wrote an incomplete file (is the disk full?)");
    if (written.tracks != 2) {
        return QStringLiteral(
                   "The render holds %1 streams instead of a picture and its sound "
                   "(does a clip lie past the end of its source?)")
            .arg(written.tracks);
    }
    const double tolerance_s = std::max(0.5, 0.05 * length_s);
    if (written.duration_s < 0 || std::abs(written.duration_s - length_s) > tolerance_s) {
        return QStringLiteral("The render lasts %1 s instead of the timeline's %2 s")
            .arg(seconds_text(std::max(written.duration_s, 0.0)), seconds_text(length_s));
    }
    return {};
}

RenderJob::RenderJob(std::filesystem::path target_path, QObject* parent)
    : QObject(parent),
      target(std::move(target_path)),
      progress(std::make_unique<media::ProgressWatch>())
{
}

RenderJob::~RenderJob()
{
    // A probe under way ends its ffprobe, and is waited for, with its watcher (a child of
    // this job); its answer dies with the watcher, so nothing starts.
    if (process && process->state() != QProcess::NotRunning) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(kKillWaitMs);
    }
    // A commit under way owns the file: it is put in place, kept, or removed there.
    if (!committing && !temp.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    }
}

void RenderJob::set_stall_limit_ms(int ms)
{
    stall_limit_ms = ms;
    if (watchdog)
        watchdog->setInterval(ms);
}

void RenderJob::set_file_calls(RenderFileCalls calls)
{
    file_calls = std::move(calls);
}

void RenderJob::start(Project& project)
{
    copy = project.render_copy();
    const std::vector<std::filesystem::path> unknown = copy.sources_without_info();
    if (unknown.empty()) {
        begin();
        return;
    }
    // Probed again even when the preview's probe is under way: one answer is as good as
    // the other, and this one ends here.
    auto* watcher = new media::StoppingWatcher<ProbeAnswers>(this);
    connect(watcher, &QFutureWatcher<ProbeAnswers>::finished, this,
            [this, watcher, unknown, live = QPointer<Project>(&project)] {
                watcher->deleteLater();
                take_answers(unknown, watcher->result(), live.data());
                begin();
            });
    watcher->setFuture(QtConcurrent::run([unknown, stop = watcher->stop_token()] {
        ProbeAnswers answers;
        for (const std::filesystem::path& source : unknown) {
            if (stop.stop_requested())
                break;
            answers.push_back(media::probe_media(source, media::kProbeTimeoutMs, stop));
        }
        return answers;
    }));
}

void RenderJob::take_answers(const std::vector<std::filesystem::path>& sources,
                             const ProbeAnswers& answers, Project* live)
{
    // The project learns only of sources it still reads and has no answer for: one it got
    // meanwhile, from its own probe, stays as it is.
    const std::vector<std::filesystem::path> live_unknown =
        live ? live->sources_without_info() : std::vector<std::filesystem::path>{};
    for (std::size_t i = 0; i < answers.size() && i < sources.size(); ++i) {
        if (answers[i])
            copy.source_info[sources[i]] = *answers[i];
        if (std::find(live_unknown.begin(), live_unknown.end(), sources[i]) != live_unknown.end())
            live->note_source(sources[i], answers[i]);
    }
}

void RenderJob::begin()
{
    const FilterGraph graph = copy.build_filter_graph();
    length_s = graph.length_s;
    // Through a symbolic link: the file it leads to is replaced, the link stays.
    const std::optional<std::filesystem::path> real = paths::link_target(target);
    if (!real) {
        fail(QStringLiteral("%1 is a symbolic link that cannot be followed")
                 .arg(paths::to_qstring(target)));
        return;
    }
    target = *real;
    // Checked when the render was asked for, but the files may have moved since: ffmpeg
    // would overwrite a source while it reads it.
    if (const auto source = render_output_clash(copy.clips, target)) {
        fail(render_clash_text(*source));
        return;
    }
    // Else the render would be made only to be kept under another name.
    if (const QString refusal = render_target_refusal(target, file_calls); !refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    QString error;
    temp = make_render_temp(target, &error);
    if (temp.empty()) {
        fail(error);
        return;
    }
    const QStringList command =
        render_command(copy.clips, graph, copy.canvas_w, copy.canvas_h, temp);
    if (command.size() < 2) {
        fail(QStringLiteral("The render could not be set up"));
        return;
    }

    process = new QProcess(this);
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &RenderJob::on_output);
    connect(process, &QProcess::readyReadStandardError, this, [this] {
        errors += process->readAllStandardError();
        // Kept a little longer than shown, so that a character cut in two is dropped.
        if (errors.size() > 4 * kErrorTailChars)
            errors.remove(0, errors.size() - 4 * kErrorTailChars);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int exit_code, QProcess::ExitStatus status) {
                on_process_finished(exit_code, status == QProcess::NormalExit);
            });
    // A process that never starts sends no finished signal.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(QStringLiteral("ffmpeg could not be started: %1").arg(process->errorString()));
    });

    watchdog = new QTimer(this);
    watchdog->setSingleShot(true);
    watchdog->setInterval(stall_limit_ms);
    connect(watchdog, &QTimer::timeout, this, [this] {
        stalled = true;
        process->kill();
    });
    watchdog->start();
    media::start_without_input(*process);
}

void RenderJob::on_output()
{
    for (const QByteArray& line :
         media::complete_lines(progress_partial, process->readAllStandardOutput())) {
        if (progress->take_line(line) && watchdog->isActive())
            watchdog->start();
    }
}

void RenderJob::on_process_finished(int exit_code, bool exited_normally)
{
    watchdog->stop();
    errors += process->readAllStandardError();
    if (stalled) {
        fail(QStringLiteral("ffmpeg made no progress for %1 s and was stopped.\n\n%2")
                 .arg(QString::number(stall_limit_ms / 1000.0),
                      QString::fromUtf8(errors).right(kErrorTailChars)));
        return;
    }
    // A crashed ffmpeg may report any code; only a clean exit counts.
    if (exit_code != 0 || !exited_normally) {
        fail(QString::fromUtf8(errors).right(kErrorTailChars));
        return;
    }
    // Reading the index is quick, but the flush of a large render is not: off this thread.
    committing = true;
    auto* watcher = new QFutureWatcher<Committed>(this);
    connect(watcher, &QFutureWatcher<Committed>::finished, this, [this, watcher] {
        committing = false;
        const Committed committed = watcher->result();
        watcher->deleteLater();
        temp.clear();
        if (committed.fault.isEmpty())
            emit finished(true, committed.note);
        else
            emit finished(false, committed.fault);
    });
    watcher->setFuture(QtConcurrent::run(commit_checked, temp, target, length_s, file_calls));
}

void RenderJob::fail(const QString& reason)
{
    if (watchdog)
        watchdog->stop();
    if (!temp.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        temp.clear();
    }
    emit finished(false, reason);
}

}  // namespace vexo::editor
