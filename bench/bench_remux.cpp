// Fast-start re-mux of a ~200 MB MP4 against a plain copy of the same file
// (one read and one write, the floor), both measured in this run.
#include "bench/cached_clip.h"
#include "bench/ratio_reporter.h"
#include "media/faststart_remux.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path bench_dir()
{
    return fs::path(QDir::tempPath().toStdString()) / "vexo-bench-remux";
}

// Made once and kept between runs: 100 s of lossless 720p video with audio, its
// index after the media data as ffmpeg writes it by default.
const fs::path& source_clip()
{
    static const fs::path clip = vexo::bench::cached_clip(
        "vexo-bench-remux", "source-200mb.mp4",
        {"-f",   "lavfi",   "-i",       "testsrc2=size=1280x720:rate=30:duration=100",
         "-f",   "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=100",
         "-c:v", "libx264", "-preset",  "ultrafast",
         "-qp",  "0",       "-pix_fmt", "yuv420p",
         "-c:a", "aac",     "-b:a",     "128k"});
    return clip;
}

// A read/write loop: the kernel's in-place copy shortcuts would not be the floor.
bool plain_copy(const fs::path& from, const fs::path& to)
{
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

void BM_PlainCopy(benchmark::State& state)
{
    const fs::path& source = source_clip();
    if (source.empty()) {
        state.SkipWithError("could not make the source clip");
        return;
    }
    const fs::path target = bench_dir() / "copy.mp4";
    for (auto _ : state)
        if (!plain_copy(source, target))
            state.SkipWithError("copy failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
    fs::remove(target);
}

void BM_FaststartRemux(benchmark::State& state)
{
    const fs::path& source = source_clip();
    if (source.empty()) {
        state.SkipWithError("could not make the source clip");
        return;
    }
    const fs::path clip = bench_dir() / "clip.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        plain_copy(source, clip);
        state.ResumeTiming();
        if (!vexo::media::faststart_remux(clip))
            state.SkipWithError("re-mux failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
    fs::remove(clip);
}

// ffmpeg's own start-up (loading its libraries), a fixed cost in every re-mux
// that no file size amortises away on a warm page cache.
void BM_FfmpegStartup(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.setStandardOutputFile(QProcess::nullDevice());
        ffmpeg.start("ffmpeg", {"-hide_banner", "-version"});
        if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
            state.SkipWithError("ffmpeg did not run");
    }
}

BENCHMARK(BM_FfmpegStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FaststartRemux)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    vexo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double startup = reporter.real_time["BM_FfmpegStartup"];
    const double copy = reporter.real_time["BM_PlainCopy"];
    const double remux = reporter.real_time["BM_FaststartRemux"];
    if (copy > 0 && remux > 0)
        std::cout << std::fixed << std::setprecision(2)
                  << "faststart re-mux / plain copy: " << remux / copy
                  << "\nwithout ffmpeg's start-up:     " << (remux - startup) / copy << std::endl;
    benchmark::Shutdown();
    return 0;
}
