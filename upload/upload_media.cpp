/*
 * Prepares what accompanies a clip upload besides the file: its video size from ffprobe, a JPEG
 * thumbnail from ffmpeg, and a multipart/form-data body with text fields and that thumbnail. Both
 * tools are looked up on PATH. A missing tool, a time-out or unusable output yields {0, 0} or
 * empty bytes instead of an error, so callers must treat those results as "not available".
 */
#include "upload/upload_media.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace vexo::upload {

std::pair<int, int> parse_dimensions(const QByteArray& output)
{
    // The csv=p=0:s=x format prints one line such as "1920x1080". Any other shape gives {0, 0},
    // and a piece that is not a number reads as 0.
    const QStringList pieces = QString::fromUtf8(output).trimmed().split(QLatin1Char('x'));
    if (pieces.size() != 2)
        return {0, 0};
    return {pieces[0].toInt(), pieces[1].toInt()};
}

std::pair<int, int> probe_dimensions(const std::filesystem::path& clip)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        return {0, 0};
    QProcess process;
    process.setProgram(ffprobe);
    process.setArguments({QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                          QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
                          QStringLiteral("-of"), QStringLiteral("csv=p=0:s=x"),
                          media::ffmpeg_file_arg(clip)});
    media::start_without_input(process);
    if (!process.waitForFinished(10000))
        return {0, 0};
    return parse_dimensions(process.readAllStandardOutput());
}

double thumbnail_seek_s(double duration_s)
{
    // Aims a quarter of the way in, at least 0.5 s and at most 0.1 s before the end. A 10 s clip
    // gives 2.5, and a 0.6 s clip gives 0.5. An unknown or very short duration falls back to 1.0.
    if (duration_s > 0.5)
        return std::min(std::max(0.25 * duration_s, 0.5), duration_s - 0.1);
    return 1.0;
}

QByteArray make_thumbnail_jpeg(const std::filesystem::path& clip, double duration_s)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    QProcess process;
    process.setProgram(ffmpeg);
    // -ss before -i seeks the input. The escaped comma keeps min() as one filter argument, capping
    // the width at 1280 while -2 keeps the aspect ratio with an even height.
    process.setArguments(
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
         QStringLiteral("-ss"), QString::number(thumbnail_seek_s(duration_s), 'f', 3),
         QStringLiteral("-i"), media::ffmpeg_file_arg(clip), QStringLiteral("-frames:v"),
         QStringLiteral("1"), QStringLiteral("-vf"), QStringLiteral("scale=min(1280\\,iw):-2"),
         QStringLiteral("-q:v"), QStringLiteral("4"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
         QStringLiteral("pipe:1")});
    media::start_without_input(process);
    if (!process.waitForFinished(15000)) {
        // A hung ffmpeg is killed and briefly waited for, so no JPEG is taken from a half-finished
        // run.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray build_multipart_body(const QString& boundary,
                                const QList<QPair<QString, QString>>& fields,
                                const QString& file_field, const QByteArray& bytes)
{
    // The boundary must not occur in any value or in the JPEG bytes, or the body would split
    // there.
    const QByteArray delimiter = "--" + boundary.toUtf8();
    QByteArray body;
    for (const auto& [name, value] : fields) {
        body += delimiter + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    // The file part is left out unless both a field name and image bytes exist, so a failed
    // thumbnail still gives a valid form.
    if (!file_field.isEmpty() && !bytes.isEmpty()) {
        body += delimiter + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + file_field.toUtf8() +
                "\"; filename=\"thumb.jpg\"\r\n";
        body += "Content-Type: image/jpeg\r\n\r\n";
        body += bytes + "\r\n";
    }
    // The closing delimiter ends in "--", which marks the end of the form.
    body += delimiter + "--\r\n";
    return body;
}

}  // namespace vexo::upload
