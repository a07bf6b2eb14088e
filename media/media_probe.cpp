/*
 * Runs ffprobe for a file's format duration and stream codec types in JSON and turns the answer
 * into a MediaInfo. probe_media checks for ffprobe and for a pending stop before starting the
 * child. It then waits through wait_for_finished with the timeout and stop token, and passes
 * standard output to parse_media_probe only after a normal exit with code 0.
 */
#include "media/media_probe.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

namespace vexo::media {

namespace {

// Time a killed ffprobe is given to exit.
constexpr int kKillWaitMs = 2000;

}  // namespace

std::optional<MediaInfo> parse_media_probe(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    // An answer with neither a streams array nor a format object is rejected. One with either
    // gives a MediaInfo, with zeros for whatever is absent.
    if (!root.value(QLatin1String("streams")).isArray() &&
        !root.value(QLatin1String("format")).isObject())
        return std::nullopt;
    MediaInfo info;
    for (const QJsonValue& stream : root.value(QLatin1String("streams")).toArray()) {
        const QString type = stream.toObject().value(QLatin1String("codec_type")).toString();
        // Other codec types, such as subtitle or data, are not counted.
        if (type == QLatin1String("video"))
            ++info.video_tracks;
        else if (type == QLatin1String("audio"))
            ++info.audio_tracks;
    }
    // ffprobe writes the duration as a string ("5.000000", or "N/A").
    bool ok = false;
    const double duration_s = root.value(QLatin1String("format"))
                                  .toObject()
                                  .value(QLatin1String("duration"))
                                  .toString()
                                  .toDouble(&ok);
    if (ok && std::isfinite(duration_s) && duration_s > 0)
        info.duration_s = duration_s;
    return info;
}

std::optional<MediaInfo> probe_media(const std::filesystem::path& file, int timeout_ms,
                                     std::stop_token stop)
{
    const QString ffprobe = find_ffprobe();
    if (ffprobe.isEmpty())
        return std::nullopt;
    if (stop.stop_requested())
        return std::nullopt;
    QProcess probe;
    probe.setProgram(ffprobe);
    probe.setArguments({QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-show_entries"),
                        QStringLiteral("format=duration:stream=codec_type"), QStringLiteral("-of"),
                        QStringLiteral("json"), ffmpeg_file_arg(file)});
    start_without_input(probe);
    // Whether a timeout or a stop ended the wait, the child is killed and given kKillWaitMs to
    // exit.
    if (!wait_for_finished(probe, timeout_ms, stop)) {
        probe.kill();
        probe.waitForFinished(kKillWaitMs);
        return std::nullopt;
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;
    return parse_media_probe(probe.readAllStandardOutput());
}

}  // namespace vexo::media
