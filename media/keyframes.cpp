/*
 * Gets a video's key-frame times from ffprobe, which decodes only key frames and prints one time
 * per CSV line. The times are parsed, sorted and cached as JSON under a name built from a hash of
 * the path. probe_keyframes first tries read_kf_cache, which accepts a cache only while the
 * video's modification time matches the stored one within kMtimeToleranceS. After a successful
 * probe, write_kf_cache stores the list together with that time. snap_to_keyframe then works on
 * the ascending list this returns.
 */
#include "media/keyframes.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"
#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "paths/json_file.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

namespace vexo::media {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kFinishTimeoutMs = 120000;
// Stored and current modification times within half a second of each other count as the same
// version of the video.
constexpr double kMtimeToleranceS = 0.5;

// Seconds since the epoch with a millisecond fraction; nothing for a missing video.
std::optional<double> source_mtime_s(const std::filesystem::path& video)
{
    const QFileInfo info(paths::to_qstring(video));
    if (!info.exists())
        return std::nullopt;
    // Milliseconds over 1000, so 1700000000123 ms becomes 1700000000.123 s.
    return double(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
}

std::vector<double> parse_probe_output(const QByteArray& output)
{
    std::vector<double> times;
    for (const QString& part : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = part.trimmed();
        if (line.isEmpty())
            continue;
        bool ok = false;
        // section(',', 0, 0) keeps only the first CSV field, so "2.002000," yields 2.002. Lines
        // that do not parse as a number are dropped.
        const double t = line.section(u',', 0, 0).trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    return times;
}

}  // namespace

std::filesystem::path kf_cache_dir()
{
    const std::filesystem::path dir = paths::app_data_dir() / "kf_cache";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path kf_cache_file(const std::filesystem::path& video)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(video, ec);
    if (ec)
        return {};
    const QByteArray digest = QCryptographicHash::hash(
        paths::to_qstring(absolute).toLower().toUtf8(), QCryptographicHash::Sha1);
    const QString name = paths::to_qstring(video.stem()) + u'_' +
                         QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".kf.json");
    return kf_cache_dir() / paths::path_from_qstring(name);
}

bool read_kf_cache(const std::filesystem::path& video, std::vector<double>& keyframes)
{
    const std::filesystem::path cache = kf_cache_file(video);
    if (cache.empty())
        return false;
    const QJsonDocument doc = queue::read_json_file(cache);
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    // A missing or non-numeric source_mtime reads as -1, which fails the tolerance check for any
    // modification time after the epoch.
    const double cached_mtime = root.value(QStringLiteral("source_mtime")).toDouble(-1);
    const std::optional<double> mtime = source_mtime_s(video);
    if (!mtime || std::abs(cached_mtime - *mtime) > kMtimeToleranceS)
        return false;
    // The caller's vector is cleared only once the cache is accepted. Non-numeric entries become
    // 0.
    keyframes.clear();
    for (const QJsonValue& value : root.value(QStringLiteral("keyframes")).toArray())
        keyframes.push_back(value.toDouble(0));
    return true;
}

void write_kf_cache(const std::filesystem::path& video, const std::vector<double>& keyframes)
{
    const std::filesystem::path cache = kf_cache_file(video);
    const std::optional<double> mtime = source_mtime_s(video);
    // Without a modification time the cache could never be validated on reading, so nothing is
    // written.
    if (cache.empty() || !mtime)
        return;
    QJsonArray times;
    for (const double t : keyframes)
        times.append(t);
    const QJsonObject root{{QStringLiteral("source_mtime"), *mtime},
                           {QStringLiteral("keyframes"), times}};
    paths::write_file_atomic(cache, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::vector<double> probe_keyframes(const std::filesystem::path& video)
{
    std::vector<double> keyframes;
    if (read_kf_cache(video, keyframes))
        return keyframes;
    const QString ffprobe = find_ffprobe();
    if (ffprobe.isEmpty())
        return {};

    // names must live until ffprobe has finished, since a link made by usable lasts only as long
    // as this object.
    FfmpegPaths names;
    const auto input = names.usable(video);
    if (!input)
        return {};
    QProcess process;
    process.setProgram(ffprobe);
    process.setArguments({QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                          QStringLiteral("-skip_frame"), QStringLiteral("nokey"),
                          QStringLiteral("-show_frames"), QStringLiteral("-show_entries"),
                          QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                          QStringLiteral("csv=p=0"), ffmpeg_file_arg(*input)});
    start_without_input(process);
    if (!process.waitForStarted(kStartTimeoutMs))
        return {};
    // On a timeout the child is killed and given up to kStartTimeoutMs to exit before the function
    // returns empty.
    if (!process.waitForFinished(kFinishTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStartTimeoutMs);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};

    keyframes = parse_probe_output(process.readAllStandardOutput());
    // Sorting gives snap_to_keyframe the ascending order its lower_bound needs, without relying on
    // the order ffprobe prints.
    std::sort(keyframes.begin(), keyframes.end());
    // A successful but empty probe is cached too, so a video without key frames is not probed
    // again until its modification time changes.
    write_kf_cache(video, keyframes);
    return keyframes;
}

std::future<std::vector<double>> probe_keyframes_async(const std::filesystem::path& video)
{
    // video is captured by value, so the thread has its own copy. The future from std::async
    // blocks in its destructor until the probe ends.
    return std::async(std::launch::async, [video] { return probe_keyframes(video); });
}

double snap_to_keyframe(const std::vector<double>& keyframes, double t, bool prefer_previous)
{
    if (keyframes.empty())
        return t;
    // Example with {0, 2, 4}: t 2.9 gives next 4 and before 2, and 1.1 >= 0.9 picks 2. At t 3 the
    // tie picks 2. At t exactly 2, lower_bound points at 2, so prefer_previous returns 0.
    const auto next = std::lower_bound(keyframes.begin(), keyframes.end(), t);
    if (next == keyframes.begin())
        return keyframes.front();
    if (next == keyframes.end())
        return keyframes.back();
    const double after = *next;
    const double before = *(next - 1);
    if (prefer_previous)
        return before;
    return after - t >= t - before ? before : after;
}

}  // namespace vexo::media
