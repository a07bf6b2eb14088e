#include "media/faststart_remux.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"
#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vexo::media {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kFinishTimeoutMs = 180000;
constexpr const char* kClipInUse = "the clip is in use by another program";

// Publisher part of the WinGet package identifier of the FFmpeg build we look for.
const QString kWinGetFfmpegPackagePattern = QStringLiteral("Gyan.FFmpeg_*");

QString env_or(const char* name, const QString& fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

void append_if_exists(QStringList& list, const QString& path)
{
    if (QFileInfo::exists(path))
        list << path;
}

// Not ".mp4": a rewrite left behind (a crash, a file held open) must not look like a second
// clip. ffmpeg is told the format, so it needs no extension.
const std::string kTempSuffix = ".faststart.tmp";

void remove_quietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

void tell(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

// Windows' replace took the old clip away and could not put the rewrite in its place.
std::string only_copy_text(const std::filesystem::path& temp)
{
    return "the clip was taken away but its rewrite could not take its name; the clip is "
           "kept as " +
           paths::path_to_utf8(temp);
}

enum class Attempt { replaced, failed, clip_gone };

std::string handler_text(uint32_t handler)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((handler >> shift) & 0xff);
        text += c >= 0x20 && c <= 0x7e ? c : '?';
    }
    return text;
}

// Why ffmpeg's output may not replace the clip, or empty: it must be a whole MP4 with its
// index first and every track of the clip with as many packets. ffmpeg exits 0 after a
// failed write of its trailer, and after skipping chunks that lie past the end of the clip.
std::string output_fault(const std::filesystem::path& output,
                         const std::vector<TrackSamples>& clip_tracks)
{
    if (complete_mp4_track_count(output, true) < 1)
        return "ffmpeg's output is not a whole MP4 with its index first";
    const auto tracks = mp4_track_samples(output);
    if (!tracks)
        return "the index of ffmpeg's output cannot be read";
    if (tracks->size() != clip_tracks.size())
        return "ffmpeg's output holds " + std::to_string(tracks->size()) + " of the clip's " +
               std::to_string(clip_tracks.size()) + " tracks";
    for (size_t i = 0; i < tracks->size(); ++i) {
        const TrackSamples& want = clip_tracks[i];
        const TrackSamples& got = (*tracks)[i];
        if (got != want)
            return "track " + std::to_string(i + 1) + " (" + handler_text(want.handler) + ", " +
                   std::to_string(want.samples) + " packets) came out of ffmpeg as " +
                   handler_text(got.handler) + " with " + std::to_string(got.samples) + " packets";
    }
    return {};
}

QStringList remux_arguments(const std::filesystem::path& clip, const std::filesystem::path& temp)
{
    return {QStringLiteral("-y"),        QStringLiteral("-loglevel"),  QStringLiteral("error"),
            QStringLiteral("-i"),        ffmpeg_file_arg(clip),        QStringLiteral("-map"),
            QStringLiteral("0"),         QStringLiteral("-c"),         QStringLiteral("copy"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"),
            QStringLiteral("mp4"),       ffmpeg_file_arg(temp)};
}

// One attempt with one executable, into a temporary file of its own; the clip is touched
// only by the final rename. After clip_gone no other attempt can be made: the temporary
// file holds the only copy.
Attempt try_candidate(const QString& program, const std::filesystem::path& clip,
                      const std::vector<TrackSamples>& clip_tracks, std::string* why,
                      const std::stop_token& stop)
{
    const auto temp = paths::create_temp_beside(clip, kTempSuffix);
    if (!temp) {
        tell(why, "no temporary file can be created beside the clip");
        return Attempt::failed;
    }
    FfmpegPaths names;
    const auto input = names.usable(clip);
    const auto output = names.usable(*temp);
    if (!input || !output) {
        tell(why, unpassable_name_message().toStdString());
        remove_quietly(*temp);
        return Attempt::failed;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(remux_arguments(*input, *output));
    process->setStandardOutputFile(QProcess::nullDevice(), QIODevice::Truncate);
    process->setStandardErrorFile(QProcess::nullDevice(), QIODevice::Truncate);
    start_without_input(*process);
    std::string fault;
    if (!process->waitForStarted(kStartTimeoutMs)) {
        fault = "ffmpeg did not start";
    } else if (!wait_for_finished(*process, kFinishTimeoutMs, stop)) {
        process->kill();
        process->waitForFinished(kStartTimeoutMs);
        fault = stop.stop_requested() ? "stopped" : "ffmpeg did not finish in time";
    } else if (process->exitCode() != 0) {
        fault = "ffmpeg exited with code " + std::to_string(process->exitCode());
    } else if (stop.stop_requested()) {
        fault = "stopped";
    } else {
        fault = output_fault(*temp, clip_tracks);
    }
    // The flush before the replace may outlast unload's bound: the replace still sees a stop
    // that came meanwhile.
    std::error_code ec;
    if (fault.empty() && !platform::replace_keeping_access(*temp, clip, ec, stop)) {
        if (ec == platform::FileError::only_copy_in_temp) {
            tell(why, program.toStdString() + ": " + only_copy_text(*temp));
            return Attempt::clip_gone;
        }
        if (ec == std::errc::operation_canceled)
            fault = "stopped";
        else if (ec == std::errc::device_or_resource_busy)
            fault = kClipInUse;
        else
            fault = "ffmpeg's output cannot replace the clip: " + ec.message();
    }
    if (fault.empty())
        return Attempt::replaced;
    tell(why, program.toStdString() + ": " + fault);
    remove_quietly(*temp);
    return Attempt::failed;
}

bool is_mp4_name(const std::filesystem::path& clip)
{
    const auto extension = clip.extension();
    return extension == ".mp4" || extension == ".MP4";
}

}  // namespace

bool faststart_remux(const std::filesystem::path& clip, std::string* why, std::stop_token stop)
{
    if (!is_mp4_name(clip) || stop.stop_requested())
        return false;
    const std::filesystem::path temp = paths::temp_name_beside(clip, kTempSuffix);
    switch (relocate_index_to_front(clip, temp, stop)) {
        case Relocation::Relocated:
        case Relocation::AlreadyFastStart:
            return true;
        case Relocation::Failed:  // a full disk or a locked clip would fail ffmpeg as well
            tell(why, "the clip could not be read, or its rewrite written or put in place");
            return false;
        case Relocation::InUse:  // ffmpeg's output could not replace it either
            tell(why, kClipInUse);
            return false;
        case Relocation::Stopped:
            tell(why, "stopped");
            return false;
        case Relocation::OnlyCopyInTemp:
            tell(why, only_copy_text(temp));
            return false;
        case Relocation::Unsupported:
            break;
    }
    return faststart_remux_with_ffmpeg(clip, why, stop);
}

bool faststart_remux_with_ffmpeg(const std::filesystem::path& clip, std::string* why,
                                 std::stop_token stop)
{
    if (!is_mp4_name(clip))
        return false;
    const QStringList candidates = ffmpeg_candidates();
    if (candidates.isEmpty()) {
        tell(why, "no ffmpeg found");
        return false;
    }
    // What ffmpeg's copy is measured against; a clip whose index cannot be read whole
    // (cut inside it, damaged) gives no measure, and a copy might silently lose tracks.
    const auto clip_tracks = mp4_track_samples(clip);
    if (!clip_tracks) {
        tell(why, "the clip's index cannot be read whole");
        return false;
    }
    for (const QString& program : candidates) {
        if (stop.stop_requested())
            return false;
        switch (try_candidate(program, clip, *clip_tracks, why, stop)) {
            case Attempt::replaced:
                return true;
            case Attempt::clip_gone:
                return false;
            case Attempt::failed:
                break;
        }
    }
    return false;
}

QStringList ffmpeg_candidates()
{
    QStringList found;
    if (const QString on_path = find_ffmpeg(); !on_path.isEmpty())
        found << on_path;

    const QString obs_ffmpeg = QStringLiteral("/obs-studio/bin/64bit/ffmpeg.exe");
    append_if_exists(found,
                     env_or("ProgramFiles", QStringLiteral("C:/Program Files")) + obs_ffmpeg);
    append_if_exists(
        found, env_or("ProgramFiles(x86)", QStringLiteral("C:/Program Files (x86)")) + obs_ffmpeg);

    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty()) {
        append_if_exists(found, local + QStringLiteral("/Microsoft/WinGet/Links/ffmpeg.exe"));
        const QDir::Filters dirs_only = QDir::Dirs | QDir::NoDotAndDotDot;
        const QDir packages(local + QStringLiteral("/Microsoft/WinGet/Packages"));
        for (const QFileInfo& package :
             packages.entryInfoList({kWinGetFfmpegPackagePattern}, dirs_only, QDir::Name)) {
            const QDir package_dir(package.filePath());
            for (const QFileInfo& build :
                 package_dir.entryInfoList({QStringLiteral("ffmpeg-*")}, dirs_only, QDir::Name))
                append_if_exists(found, build.filePath() + QStringLiteral("/bin/ffmpeg.exe"));
        }
    }

    append_if_exists(found, QStringLiteral("C:/ProgramData/chocolatey/bin/ffmpeg.exe"));

    // A link and its target, or two spellings of one file, count once.
    QStringList unique;
    QSet<QString> seen;
    for (const QString& candidate : found) {
        QString key = QFileInfo(candidate).canonicalFilePath().toLower();
        if (key.isEmpty())
            key = candidate.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique << candidate;
    }
    return unique;
}

}  // namespace vexo::media
