/*
 * Drives the ffmpeg and ffprobe command-line tools through QProcess to make and inspect test
 * media. run() starts a program, waits for it and returns its stdout, with the exit code and
 * optionally stderr. run_ffmpeg adds quiet, overwrite and no-stdin options. make_clip turns a
 * ClipSpec into lavfi inputs and encoder options. The probe helpers parse ffprobe's bare value
 * output.
 */
#include "media_fixtures.h"

#include "clip_fixture.h"

#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace vexo::test {

namespace {

QString native(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

QByteArray run(const QString& program, const QStringList& args, int* exit_code,
               QByteArray* err = nullptr)
{
    QProcess process;
    process.start(program, args);
    // Ten seconds to start and two minutes to finish; either timeout gives exit code -1 and empty
    // output and leaves *err unset.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        *exit_code = -1;
        return {};
    }
    *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (err)
        *err = process.readAllStandardError();
    return process.readAllStandardOutput();
}

}  // namespace

bool run_ffmpeg(const QStringList& args, QString* error_output)
{
    int code = 0;
    QByteArray err;
    // -y overwrites an existing output, -nostdin keeps ffmpeg from reading the console; stdout is
    // dropped.
    run("ffmpeg", QStringList{"-y", "-loglevel", "error", "-nostdin"} + args, &code, &err);
    if (error_output)
        *error_output = QString::fromUtf8(err);
    return code == 0;
}

bool make_clip(const std::filesystem::path& path, const ClipSpec& spec)
{
    const QString size = QString("%1x%2").arg(spec.width).arg(spec.height);
    const QString duration = QString::number(spec.duration_s, 'f', 3);
    // The defaults give the input testsrc2=size=320x240:rate=25:duration=2.000.
    QStringList args{"-f", "lavfi", "-i",
                     QString("%1=size=%2:rate=%3:duration=%4")
                         .arg(spec.video_source, size)
                         .arg(spec.fps)
                         .arg(duration)};
    // With audio off, no tone inputs are added whatever audio_tracks says.
    const int audio_tracks = spec.audio ? spec.audio_tracks : 0;
    // Track i gets a sine of 440·(i+1) Hz, so two tracks are 440 and 880 Hz.
    for (int i = 0; i < audio_tracks; ++i)
        args << "-f"
             << "lavfi"
             << "-i"
             << QString("sine=frequency=%1:sample_rate=48000:duration=%2")
                    .arg(440 * (i + 1))
                    .arg(duration);
    // With several tracks every input is mapped explicitly: 0 is the video, 1 up to audio_tracks
    // are the tones.
    if (audio_tracks > 1)
        for (int i = 0; i <= audio_tracks; ++i)
            args << "-map" << QString::number(i);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p";
    // Sets both the GOP length and its minimum and turns off scene-cut keyframes, so keyframes
    // fall exactly every keyframe_interval frames.
    if (spec.keyframe_interval > 0)
        args << "-g" << QString::number(spec.keyframe_interval) << "-keyint_min"
             << QString::number(spec.keyframe_interval) << "-sc_threshold"
             << "0";
    if (spec.audio)
        args << "-c:a"
             << "aac"
             << "-b:a"
             << "64k";
    // -shortest ends the output with the shortest input; output_args come right before the path.
    args << "-shortest" << spec.output_args << native(path);
    return run_ffmpeg(args);
}

QString decoded_frame_md5(const std::filesystem::path& path)
{
    int code = 0;
    // Output "-" in framemd5 format writes one hash line per decoded frame of every mapped stream
    // to stdout.
    const QByteArray out = run(
        "ffmpeg",
        {"-loglevel", "error", "-nostdin", "-i", native(path), "-map", "0", "-f", "framemd5", "-"},
        &code);
    return code == 0 ? QString::fromUtf8(out) : QString();
}

double probe_duration_s(const std::filesystem::path& path)
{
    int code = 0;
    const QByteArray out = run("ffprobe",
                               {"-v", "error", "-show_entries", "format=duration", "-of",
                                "default=noprint_wrappers=1:nokey=1", native(path)},
                               &code);
    bool ok = false;
    const double value = QString::fromUtf8(out).trimmed().toDouble(&ok);
    // A failed run and unparsable text both give -1.
    return code == 0 && ok ? value : -1.0;
}

QStringList probe_stream_types(const std::filesystem::path& path)
{
    int code = 0;
    const QByteArray out = run("ffprobe",
                               {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                "default=noprint_wrappers=1:nokey=1", native(path)},
                               &code);
    if (code != 0)
        return {};
    // One codec_type per line, empty lines dropped.
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

Fixture put_index_last_clip(const std::filesystem::path& path, std::string& why)
{
    // A half-second clip with every other ClipSpec default.
    if (make_clip(path, {.duration_s = 0.5}))
        return Fixture::made;
    why = "ffmpeg could not make a clip";
    return Fixture::failed;
}

}  // namespace vexo::test
