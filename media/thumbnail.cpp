#include "media/thumbnail.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "paths/paths.h"

#include <QProcess>

#include <system_error>

namespace vexo::media {

namespace {

constexpr int kStartTimeout_ms = 3000;
constexpr int kRunTimeout_ms = 15000;

bool exists_no_throw(const std::filesystem::path& path)
{
    std::error_code ec;
    // symlink_status: a dangling link at the path still counts as the cache entry.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

QStringList thumbnail_args(const std::filesystem::path& clip, double time_s, int width_px,
                           const std::filesystem::path& thumbnail)
{
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-ss"),
            QString::number(time_s, 'f', 3),  // QString::number ignores the locale
            QStringLiteral("-i"),
            ffmpeg_file_arg(clip),  // a name like "concat:x" must stay a file
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=%1:-2").arg(width_px),
            QStringLiteral("-q:v"),
            QStringLiteral("5"),
            QStringLiteral("-y"),
            ffmpeg_file_arg(thumbnail)};
}

std::optional<std::filesystem::path> extract_thumbnail(const std::filesystem::path& clip,
                                                       double time_s, int width_px)
{
    const std::filesystem::path thumbnail = paths::thumbnail_path(clip);
    if (exists_no_throw(thumbnail))
        return thumbnail;

    const QString ffmpeg = find_ffmpeg();
    if (ffmpeg.isEmpty())
        return std::nullopt;

    std::error_code ignored;  // a missing folder makes ffmpeg fail below
    std::filesystem::create_directories(thumbnail.parent_path(), ignored);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(ffmpeg);
    process.setArguments(thumbnail_args(clip, time_s, width_px, thumbnail));
    start_without_input(process);
    if (!process.waitForStarted(kStartTimeout_ms))
        return std::nullopt;
    if (!process.waitForFinished(kRunTimeout_ms)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    if (!exists_no_throw(thumbnail))
        return std::nullopt;
    return thumbnail;
}

}  // namespace vexo::media
