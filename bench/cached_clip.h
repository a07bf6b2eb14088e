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

}  // namespace vexo::bench
