// The waveform of a 10-minute clip (ffmpeg decoding its sound to 8 kHz mono through a
// pipe, then the peaks) against a bare ffmpeg decode of the same sound to the same
// format into /dev/null, both measured in this run; the counter "ratio" is the best
// waveform over the best bare decode. Aim: under 1.1.
#include "bench/cached_clip.h"
#include "media/waveform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <algorithm>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Made once and kept between runs: 10 minutes of small video with AAC sound.
const fs::path& ten_minute_clip()
{
    static const fs::path clip = vexo::bench::cached_clip(
        "vexo-bench-waveform", "ten-minutes.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=600", "-f", "lavfi", "-i",
         "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=600", "-ac", "2", "-c:v",
         "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "128k"});
    return clip;
}

// One bare decode into /dev/null; its time in ms, or a negative number on failure.
double bare_decode_ms(const fs::path& clip)
{
    QStringList args = vexo::media::waveform_args(clip);
    args.last() = QProcess::nullDevice();
    args.insert(0, "-y");
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// One waveform of 1,000 peaks, start to callback; its time in ms, or negative on failure.
double waveform_ms(vexo::media::WaveformExtractor& extractor, const fs::path& clip)
{
    QElapsedTimer timer;
    timer.start();
    std::optional<std::vector<float>> peaks;
    extractor.start(clip, 1000, [&](std::vector<float> p) { peaks = std::move(p); });
    while (!peaks && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!peaks || peaks->size() != 1000)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// The two in turn, so that a busy machine slows both alike; the best of each counts.
void BM_WaveformAgainstBareDecode(benchmark::State& state)
{
    const fs::path& clip = ten_minute_clip();
    if (clip.empty()) {
        state.SkipWithError("could not make the clip");
        return;
    }
    vexo::media::WaveformExtractor extractor;
    double best_bare = 1e12;
    double best_waveform = 1e12;
    for (auto _ : state) {
        const double bare = bare_decode_ms(clip);
        const double waveform = waveform_ms(extractor, clip);
        if (bare < 0 || waveform < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        best_bare = std::min(best_bare, bare);
        best_waveform = std::min(best_waveform, waveform);
    }
    state.counters["bare_ms"] = best_bare;
    state.counters["waveform_ms"] = best_waveform;
    state.counters["ratio"] = best_waveform / best_bare;
}
BENCHMARK(BM_WaveformAgainstBareDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
