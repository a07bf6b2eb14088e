#include "media/thumbnail.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "paths/atomic_file.h"
#include "paths/paths.h"

#include <QFile>
#include <QProcess>

#include <system_error>
#include <vector>

namespace vexo::media {

namespace {

constexpr int kStartTimeout_ms = 3000;
constexpr int kRunTimeout_ms = 15000;

// A JPEG opens with the start-of-image marker and ends with the end-of-image marker; a
// file cut short by a full disk or a killed writer lacks the end.
bool is_whole_jpeg(const QByteArray& head, const QByteArray& tail)
{
    return head.startsWith("\xFF\xD8\xFF") && tail.endsWith("\xFF\xD9");
}

bool is_whole_jpeg(const QByteArray& data)
{
    return is_whole_jpeg(data, data);
}

bool is_whole_jpeg_file(const std::filesystem::path& path)
{
    QFile file(paths::to_qstring(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() < 5)
        return false;
    const QByteArray head = file.read(3);
    if (!file.seek(file.size() - 2))
        return false;
    return is_whole_jpeg(head, file.read(2));
}

// The cached file is the thumbnail unless it is no whole picture (empty, cut short, a
// link that leads nowhere): then it is made again. A folder there stays the answer, and
// nothing else is opened (a pipe would block).
bool is_cached(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return false;
    if (std::filesystem::is_regular_file(status))
        return is_whole_jpeg_file(path);
    return true;
}

// What ffmpeg wrote, or nothing when it did not end well; an empty picture means the seek
// found no frame (the clip is shorter).
std::optional<QByteArray> run_ffmpeg(const QString& ffmpeg, const QStringList& args,
                                     const std::stop_token& stop)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(ffmpeg);
    process.setArguments(args);
    start_without_input(process);
    if (!process.waitForStarted(kStartTimeout_ms))
        return std::nullopt;
    if (!wait_for_finished(process, kRunTimeout_ms, stop)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Older pictures of the clip (made before it was saved again) go; failures are harmless.
void remove_other_thumbnails(const std::filesystem::path& clip,
                             const std::filesystem::path& thumbnail)
{
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(thumbnail.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path name = it->path().filename();
        if (name != thumbnail.filename() && paths::is_thumbnail_of(name, clip))
            stale.push_back(it->path());
    }
    for (const auto& path : stale)
        std::filesystem::remove(path, ec);
}

}  // namespace

QStringList thumbnail_args(const std::filesystem::path& clip, double time_s, int width_px)
{
    // The picture comes through a pipe: ffmpeg's image writer would read a "%d" in the
    // file name as a frame-number pattern, and the cache file is written atomically here.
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
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-c:v"),
            QStringLiteral("mjpeg"),
            QStringLiteral("pipe:1")};
}

std::optional<std::filesystem::path> extract_thumbnail(const std::filesystem::path& clip,
                                                       double time_s, int width_px,
                                                       std::stop_token stop)
{
    const std::optional<paths::FileStamp> stamp = paths::file_stamp(clip);
    if (!stamp)
        return std::nullopt;
    const std::filesystem::path thumbnail = paths::thumbnail_path(clip, *stamp);
    if (is_cached(thumbnail))
        return thumbnail;

    const QString ffmpeg = find_ffmpeg();
    if (ffmpeg.isEmpty())
        return std::nullopt;

    FfmpegPaths names;
    const auto input = names.usable(clip);
    if (!input)
        return std::nullopt;
    std::optional<QByteArray> picture =
        run_ffmpeg(ffmpeg, thumbnail_args(*input, time_s, width_px), stop);
    if (picture && picture->isEmpty() && time_s > 0)
        picture = run_ffmpeg(ffmpeg, thumbnail_args(*input, 0, width_px), stop);
    if (!picture || !is_whole_jpeg(*picture))
        return std::nullopt;
    // A clip written while ffmpeg read it gets its picture at the next call.
    if (paths::file_stamp(clip) != stamp)
        return std::nullopt;

    std::error_code ignored;  // a missing folder makes the write fail below
    std::filesystem::create_directories(thumbnail.parent_path(), ignored);
    if (!paths::write_file_atomic(thumbnail, *picture))
        return std::nullopt;
    remove_other_thumbnails(clip, thumbnail);
    return thumbnail;
}

}  // namespace vexo::media
