// Large media inputs of the benchmarks, made once by ffmpeg and kept between runs.
#pragma once

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>

namespace vexo::bench {

// <temp>/<folder>/<name>; ffmpeg gets `args` between "-y -loglevel error -nostdin" and
// the output file, which is written under a ".part" name and renamed when complete.
// Empty when ffmpeg fails.
inline std::filesystem::path cached_clip(const std::string& folder, const std::string& name,
                                         const QStringList& args)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QDir::tempPath().toStdString()) / folder;
    const fs::path path = dir / name;
    if (fs::exists(path))
        return path;
    fs::create_directories(dir);
    const fs::path part = dir / (path.stem().string() + ".part" + path.extension().string());
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start("ffmpeg", QStringList{"-y", "-loglevel", "error", "-nostdin"} + args +
                               QStringList{QString::fromStdString(part.string())});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return {};
    fs::rename(part, path);
    return path;
}

// Inputs and codecs for `duration_s` of lossless 720p video with sound, about 2 MB a
// second: a large clip made quickly.
inline QStringList lossless_720p_args(int duration_s)
{
    const QString seconds = QString::number(duration_s);
    return {
        "-f",   "lavfi",   "-i",       "testsrc2=size=1280x720:rate=30:duration=" + seconds,
        "-f",   "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=" + seconds,
        "-c:v", "libx264", "-preset",  "ultrafast",
        "-qp",  "0",       "-pix_fmt", "yuv420p",
        "-c:a", "aac",     "-b:a",     "128k"};
}

}  // namespace vexo::bench
