/*
 * Cuts the span from t_in to t_out of a clip into an MP4 with ffmpeg, either by copying the
 * streams or by re-encoding them with optional scaling, frame rate and volume changes.
 * build_trim_command checks the request and builds the arguments. Trimmer::start calls it once
 * with the real paths to find refusals, then again with names ffmpeg can take, and runs the
 * process into a temporary file beside the destination. Progress lines from standard output become
 * progress signals, and the last lines of standard error are kept. When ffmpeg ends, the output is
 * checked, flushed and moved over the destination, and finished carries the exit code and that
 * error text.
 */
#include "media/trimmer.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_progress.h"
#include "media/ffmpeg_tools.h"
#include "media/mp4_check.h"
#include "paths/atomic_file.h"
#include "platform/platform.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

namespace vexo::media {

namespace {

// Only this many of the latest standard error lines are kept, and they are all that finished
// reports.
constexpr int kTailLines = 40;
// terminate gets this long, then kill gets it again, so cancel blocks for at most about twice
// this.
constexpr int kCancelWaitMs = 2000;

QString seconds_arg(double seconds)
{
    return QString::number(seconds, 'f', 3);  // always a point, whatever the locale
}

// equivalent fails when either path is missing; the fallback compares absolute, weakly canonical
// forms, so two spellings of a destination that does not exist yet still match.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec) && !ec)
        return true;
    const auto canon_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec)
        return false;
    const auto canon_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return !ec && canon_a == canon_b;
}

// Beside the destination, with its extension, so ffmpeg picks the same container.
std::filesystem::path temp_output_for(const std::filesystem::path& dst)
{
    // For `out/clip.mp4` this gives `clip`, the unique part, `.part` and `.mp4`, in `out`, so the
    // final move stays within one folder.
    std::filesystem::path name = dst.stem();
    name += paths::unique_temp_part() + ".part";
    name += dst.extension();
    return dst.parent_path() / name;
}

}  // namespace

// None, and any value not listed, gives an empty string.
QString trim_refusal_message(TrimRefusal refusal)
{
    switch (refusal) {
        case TrimRefusal::EmptySpan:
            return QStringLiteral("t_out must be greater than t_in");
        case TrimRefusal::RescaleNeedsPrecise:
            return QStringLiteral(
                "target_fps/target_height require precise mode (stream-copy can't rescale or "
                "change framerate)");
        case TrimRefusal::SameFile:
            return QStringLiteral("dst must not be the source file");
        case TrimRefusal::NoFfmpeg:
            return QStringLiteral("ffmpeg not found on PATH");
        case TrimRefusal::NotMp4:
            return QStringLiteral("dst must be an MP4 file (.mp4, .m4v or .mov)");
        case TrimRefusal::DstUnreachable:
            return QStringLiteral("dst is a symbolic link that cannot be followed");
        case TrimRefusal::None:
            break;
    }
    return {};
}

TrimCommand build_trim_command(const std::filesystem::path& src, const std::filesystem::path& dst,
                               double t_in, double t_out, int mode, int target_fps,
                               int target_height, bool drop_audio, int volume_pct)
{
    // Written so that NaN and infinite times are refused too.
    if (!(t_out > t_in) || !std::isfinite(t_out - t_in))
        return {{}, TrimRefusal::EmptySpan};
    // ffmpeg picks the container from the name, and the output check reads MP4 only.
    if (!names_mp4_container(dst))
        return {{}, TrimRefusal::NotMp4};

    // Shared by both modes: -progress writes key=value lines to standard output, which
    // take_progress_line reads.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                     QStringLiteral("-nostats")};
    // -ss before -i seeks in the input, so the span is given as a length with -t rather than an
    // end time.
    if (mode == kTrimStreamCopy) {
        if (target_fps > 0 || target_height > 0)
            return {{}, TrimRefusal::RescaleNeedsPrecise};
        // Every stream the container holds, not just one of each kind.
        args << QStringLiteral("-ss") << seconds_arg(t_in) << QStringLiteral("-i")
             << ffmpeg_file_arg(src) << QStringLiteral("-t") << seconds_arg(t_out - t_in)
             << QStringLiteral("-map") << QStringLiteral("0");
        if (drop_audio)
            args << QStringLiteral("-an") << QStringLiteral("-c:v") << QStringLiteral("copy");
        else
            args << QStringLiteral("-c") << QStringLiteral("copy");
        // Shifts the copied timestamps so the output starts at zero.
        args << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero");
    } else {
        // Here -ss and -to follow -i and cut the decoded stream, so -to is the end time itself. A
        // target of 0 or less leaves that property unchanged.
        QStringList filters;
        if (target_height >= 1)
            filters << QStringLiteral("scale=-2:%1").arg(target_height);
        if (target_fps >= 1)
            filters << QStringLiteral("fps=%1").arg(target_fps);
        args << QStringLiteral("-i") << ffmpeg_file_arg(src) << QStringLiteral("-ss")
             << seconds_arg(t_in) << QStringLiteral("-to") << seconds_arg(t_out);
        if (!filters.isEmpty())
            args << QStringLiteral("-vf") << filters.join(u',');
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-crf")
             << QStringLiteral("18") << QStringLiteral("-preset") << QStringLiteral("veryfast");
        if (drop_audio) {
            args << QStringLiteral("-an");
        } else {
            // 0 % (or less) is silence, not the untouched level.
            if (volume_pct != 100)
                args << QStringLiteral("-af")
                     << QStringLiteral("volume=") +
                            QString::number(std::max(volume_pct, 0) / 100.0, 'f', 3);
            args << QStringLiteral("-c:a") << QStringLiteral("aac");
        }
    }
    // The destination is the last argument; put_output_in_place relies on the index coming first.
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << ffmpeg_file_arg(dst);
    return {args, TrimRefusal::None};
}

Trimmer::Trimmer(QObject* parent) : QObject(parent) {}

Trimmer::~Trimmer()
{
    cancel();
}

void Trimmer::start(const std::filesystem::path& src, const std::filesystem::path& dst, double t_in,
                    double t_out, int mode, int target_fps, int target_height, bool drop_audio,
                    int volume_pct)
{
    // The old process is disconnected before it is deleted, so nothing it emits later reaches this
    // trimmer or its new job.
    if (process) {
        // The old job's finished handler may still report it during the cancel.
        cancel();
        process->disconnect(this);
        process->deleteLater();
        process = nullptr;
    }

    // Through a symbolic link to the file it leads to, as the project writer does.
    const std::optional<std::filesystem::path> target = paths::link_target(dst);
    // The temporary file goes beside the file the link leads to, so the final move replaces that
    // file and leaves the link in place.
    const std::filesystem::path temp = temp_output_for(target.value_or(dst));
    // This first command is used only for its refusal. EmptySpan and NotMp4 are reported before
    // the ffmpeg lookup, and RescaleNeedsPrecise after it; the same-file test compares src with
    // dst, not with the temporary file.
    const TrimCommand command = build_trim_command(src, temp, t_in, t_out, mode, target_fps,
                                                   target_height, drop_audio, volume_pct);
    if (command.refusal == TrimRefusal::EmptySpan || command.refusal == TrimRefusal::NotMp4)
        return refuse(command.refusal);
    const QString ffmpeg = find_ffmpeg();
    if (ffmpeg.isEmpty())
        return refuse(TrimRefusal::NoFfmpeg);
    if (command.refusal != TrimRefusal::None)
        return refuse(command.refusal);
    // "-y" would overwrite the file ffmpeg is still reading.
    if (same_file(src, dst))
        return refuse(TrimRefusal::SameFile);
    if (!target)
        return refuse(TrimRefusal::DstUnreachable);

    // A name that text cannot carry reaches ffmpeg through a stand-in.
    auto names = std::make_unique<FfmpegPaths>();
    const auto src_arg = names->usable(src);
    const auto temp_arg = names->usable(temp);
    // Without a usable name no process starts, and finished reports it at once.
    if (!src_arg || !temp_arg) {
        emit finished(-1, unpassable_name_message());
        return;
    }

    // State for the new job; the previous job's state is dropped here.
    duration = t_out - t_in;
    last_out_time_us.reset();
    // Only a stream copy that keeps the audio has to keep every track of the source. A value of -1
    // skips the track count test in put_output_in_place.
    expected_tracks =
        mode == kTrimStreamCopy && !drop_audio ? complete_mp4_track_count(src, false) : -1;
    stand_ins = std::move(names);
    output_temp = temp;
    output = *target;
    stderr_tail.clear();
    stdout_partial.clear();
    stderr_partial.clear();

    process = new QProcess(this);
    process->setProgram(ffmpeg);
    process->setArguments(build_trim_command(*src_arg, *temp_arg, t_in, t_out, mode, target_fps,
                                             target_height, drop_audio, volume_pct)
                              .arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &Trimmer::on_stdout);
    connect(process, &QProcess::readyReadStandardError, this, &Trimmer::on_stderr);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exit_code, QProcess::ExitStatus status) {
                on_process_finished(exit_code, status == QProcess::NormalExit);
            });
    // Without this a program that cannot be started would never report back.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit finished(-1, QStringLiteral("ffmpeg could not be started"));
    });
    start_without_input(*process);
}

void Trimmer::refuse(TrimRefusal refusal)
{
    emit finished(-1, trim_refusal_message(refusal));
}

// waitForFinished delivers QProcess::finished while it waits, so on_process_finished runs and
// finished is emitted before cancel returns.
void Trimmer::cancel()
{
    if (!running())
        return;
    process->terminate();
    if (!process->waitForFinished(kCancelWaitMs)) {
        process->kill();
        process->waitForFinished(kCancelWaitMs);
    }
}

bool Trimmer::running() const
{
    return process && process->state() != QProcess::NotRunning;
}

void Trimmer::on_stdout()
{
    if (!process)
        return;
    // complete_lines hands over only whole lines; a line split across reads waits in
    // stdout_partial for the rest.
    for (const QByteArray& line : complete_lines(stdout_partial, process->readAllStandardOutput()))
        take_progress_line(line);
}

void Trimmer::on_stderr()
{
    if (!process)
        return;
    for (const QByteArray& line : complete_lines(stderr_partial, process->readAllStandardError()))
        take_error_line(line);
}

void Trimmer::on_process_finished(int exit_code, bool exited_normally)
{
    // Output still buffered is read first, then the last lines that lack a line end, so the error
    // tail and the final out_time_us are complete before the result is judged.
    on_stdout();
    on_stderr();
    if (!stdout_partial.isEmpty())
        take_progress_line(std::exchange(stdout_partial, {}));
    if (!stderr_partial.isEmpty())
        take_error_line(std::exchange(stderr_partial, {}));
    stand_ins.reset();
    // A nonzero exit code or a crash removes the temporary file and keeps the exit code that
    // ffmpeg reported.
    if (exited_normally && exit_code == 0) {
        if (const QString failure = put_output_in_place(); !failure.isEmpty()) {
            take_error_line(failure.toUtf8());
            exit_code = -1;
        }
    } else {
        std::error_code ignored;
        std::filesystem::remove(output_temp, ignored);
    }
    emit finished(exit_code, stderr_tail.join(u'\n'));
}

QString Trimmer::put_output_in_place()
{
    // ffmpeg exits 0 after a failed write of its index (a full disk), so its word is not
    // enough. With +faststart the index comes before the media data.
    QString failure;
    std::error_code ec;
    // Runs where the trim was started, the user-interface thread in the editor.
    const platform::BusyWait wait = paths::busy_wait_here();
    // Tracks below zero mean an incomplete file. A file with no tracks, no duration, or a negative
    // last out_time_us means the span held nothing.
    const Mp4Summary written = complete_mp4_summary(output_temp, true);
    if (written.tracks < 0)
        failure = QStringLiteral("ffmpeg wrote an incomplete file (is the disk full?)");
    else if (written.tracks == 0 || written.duration_s == 0 ||
             (last_out_time_us && *last_out_time_us < 0))
        failure = QStringLiteral(
            "the source holds nothing from t_in to t_out (the span starts at or past its end)");
    else if (expected_tracks > 0 && written.tracks != expected_tracks)
        failure = QStringLiteral("ffmpeg kept %1 of the source's %2 streams")
                      .arg(written.tracks)
                      .arg(expected_tracks);
    else if (!platform::flush_file(output_temp, ec, wait) ||
             !platform::move_file_replace(output_temp, output, ec, wait))
        failure = QStringLiteral("the trimmed file could not be put in place: %1")
                      .arg(QString::fromStdString(ec.message()));
    if (!failure.isEmpty())
        std::filesystem::remove(output_temp, ec);
    return failure;
}

void Trimmer::take_progress_line(const QByteArray& line)
{
    static const QRegularExpression out_time(QStringLiteral("out_time_ms=(\\d+)"));
    // Only this pattern accepts a minus sign, so a negative final position is recorded while the
    // progress pattern below skips it.
    static const QRegularExpression out_time_us(QStringLiteral("^out_time_us=(-?\\d+)$"));
    const QString text = QString::fromUtf8(line);
    if (const QRegularExpressionMatch us = out_time_us.match(text); us.hasMatch())
        last_out_time_us = us.captured(1).toLongLong();
    const QRegularExpressionMatch match = out_time.match(text);
    if (!match.hasMatch() || duration <= 0)
        return;
    bool ok = false;
    // The value is divided by a million, so it is taken as microseconds: 2,500,000 with a 10 s
    // span gives 0.25. The clamp keeps values past the end at 1.
    const qint64 us = match.captured(1).toLongLong(&ok);
    if (!ok)
        return;
    emit progress(std::clamp(double(us) / 1000000.0 / duration, 0.0, 1.0));
}

void Trimmer::take_error_line(const QByteArray& line)
{
    // Each line is trimmed of surrounding white space before it is stored.
    stderr_tail.append(QString::fromUtf8(line).trimmed());
    while (stderr_tail.size() > kTailLines)
        stderr_tail.removeFirst();
}

}  // namespace vexo::media
