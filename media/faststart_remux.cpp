#include "media/faststart_remux.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <memory>
#include <system_error>

namespace vexo::media {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kFinishTimeoutMs = 180000;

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

void remove_quietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// ffmpeg 5.1 exits 0 after a failed write of its trailer: only a whole file with the
// index first and every track of the clip may replace it. `clip_tracks` is -1 when the
// clip itself could not be counted (trailing junk that ffmpeg reads past).
bool output_is_whole(const std::filesystem::path& output, int clip_tracks)
{
    const int tracks = complete_mp4_track_count(output, true);
    return clip_tracks < 0 ? tracks > 0 : tracks == clip_tracks;
}

QStringList remux_arguments(const std::filesystem::path& clip, const std::filesystem::path& temp)
{
    return {QStringLiteral("-y"),        QStringLiteral("-loglevel"),  QStringLiteral("error"),
            QStringLiteral("-i"),        ffmpeg_file_arg(clip),        QStringLiteral("-map"),
            QStringLiteral("0"),         QStringLiteral("-c"),         QStringLiteral("copy"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"),
            QStringLiteral("mp4"),       ffmpeg_file_arg(temp)};
}

// One attempt with one executable; the clip is touched only by the final rename.
bool try_candidate(const QString& program, const std::filesystem::path& clip,
                   const std::filesystem::path& temp, int clip_tracks, const std::stop_token& stop)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(remux_arguments(clip, temp));
    process->setStandardOutputFile(QProcess::nullDevice(), QIODevice::Truncate);
    process->setStandardErrorFile(QProcess::nullDevice(), QIODevice::Truncate);
    start_without_input(*process);
    if (!process->waitForStarted(kStartTimeoutMs))
        return false;
    if (!wait_for_finished(*process, kFinishTimeoutMs, stop)) {
        process->kill();
        process->waitForFinished(kStartTimeoutMs);
        remove_quietly(temp);
        return false;
    }
    if (process->exitCode() != 0 || !output_is_whole(temp, clip_tracks)) {
        remove_quietly(temp);
        return false;
    }
    // ffmpeg does not flush its output; a rename ahead of the data could leave
    // an empty clip after a power cut.
    std::error_code ec;
    if (platform::flush_file(temp, ec) && platform::move_file_replace(temp, clip, ec))
        return true;
    remove_quietly(temp);
    return false;
}

std::filesystem::path temp_path(const std::filesystem::path& clip)
{
    std::filesystem::path temp = clip;
    temp.replace_extension(".faststart.tmp.mp4");
    return temp;
}

bool remux_with_ffmpeg(const std::filesystem::path& clip, const std::stop_token& stop);

bool is_mp4_name(const std::filesystem::path& clip)
{
    const auto extension = clip.extension();
    return extension == ".mp4" || extension == ".MP4";
}

}  // namespace

bool faststart_remux(const std::filesystem::path& clip, std::stop_token stop)
{
    if (!is_mp4_name(clip) || stop.stop_requested())
        return false;
    switch (relocate_index_to_front(clip, temp_path(clip))) {
        case Relocation::Relocated:
        case Relocation::AlreadyFastStart:
            return true;
        case Relocation::Failed:  // a full disk or a locked clip would fail ffmpeg as well
            return false;
        case Relocation::Unsupported:
            break;
    }
    return remux_with_ffmpeg(clip, stop);
}

bool faststart_remux_with_ffmpeg(const std::filesystem::path& clip)
{
    return remux_with_ffmpeg(clip, {});
}

namespace {

bool remux_with_ffmpeg(const std::filesystem::path& clip, const std::stop_token& stop)
{
    if (!is_mp4_name(clip))
        return false;
    const std::filesystem::path temp = temp_path(clip);
    const QStringList candidates = ffmpeg_candidates();
    if (candidates.isEmpty())
        return false;
    const int clip_tracks = complete_mp4_track_count(clip, false);
    for (const QString& program : candidates) {
        if (stop.stop_requested())
            return false;
        if (try_candidate(program, clip, temp, clip_tracks, stop))
            return true;
    }
    return false;
}

}  // namespace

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
