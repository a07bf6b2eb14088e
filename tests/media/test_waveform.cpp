/*
 * Tests waveform extraction at three levels: waveform_peaks, which turns signed 16-bit
 * little-endian mono PCM into one peak per slice scaled by 32768, waveform_args, which builds the
 * ffmpeg command line, and WaveformExtractor, which runs ffmpeg in the background and reports the
 * peaks through a callback. The extractor tests run the Qt event loop until the callback fires or
 * a minute passes. They cover normal clips, every kind of failure (always an empty list) and runs
 * that are stopped, replaced or destroyed.
 */
#include "media/waveform.h"

#include "media/fake_program.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <optional>

using vexo::media::waveform_args;
using vexo::media::waveform_peaks;
using vexo::media::WaveformExtractor;
using vexo::test::TempDir;

namespace {

// Builds raw PCM from sample values, low byte first; for example, -200 becomes 0xFF38 and is
// written as 0x38, 0xFF. Values outside the int16 range wrap.
QByteArray s16le(std::initializer_list<int> samples)
{
    QByteArray bytes;
    for (int s : samples) {
        const auto u = std::uint16_t(std::int16_t(s));
        bytes.append(char(u & 0xff));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

// Runs one extraction to its callback (or gives up after a minute).
std::optional<std::vector<float>> extract(const std::filesystem::path& file, int wanted)
{
    WaveformExtractor extractor;
    std::optional<std::vector<float>> result;
    // The callback writes into this frame's `result`, so the loop below must keep the frame alive
    // until it fires or the wait gives up.
    extractor.start(file, wanted, [&](std::vector<float> peaks) { result = std::move(peaks); });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return result;
}

TEST(WaveformPeaks, SlicesAndPeaks)
{
    struct Case {
        const char* what;
        QByteArray pcm;
        int buckets;
        std::vector<float> peaks;
    };
    // Expected peaks are exact floats because every divisor is a power of two. Case one: 6 samples
    // in 3 slices gives 2 per slice, and -32768 maps to 1.0. Case two: 7 samples give 7/3 = 2 per
    // slice, so only 6 samples are read and the last 30000 comes from sample six.
    const Case cases[] = {
        {"two samples per slice",
         s16le({100, -200, 16384, 0, -32768, 32767}),
         3,
         {200 / 32768.f, 0.5f, 1.0f}},
        {"remainder past buckets * per is not read",
         s16le({1, 2, 3, 4, 5, 30000, 30000}),
         3,
         {2 / 32768.f, 4 / 32768.f, 30000 / 32768.f}},
        {"fewer samples than slices: one each, then empty",
         s16le({-8, 16}),
         4,
         {8 / 32768.f, 16 / 32768.f, 0.f, 0.f}},
        {"odd last byte is ignored", s16le({-4}) + QByteArray(1, '\x7f'), 2, {4 / 32768.f, 0.f}},
        {"no samples", QByteArray(), 2, {0.f, 0.f}},
    };
    // EXPECT_EQ compares the float vectors exactly, which holds only because the expected values
    // are exact.
    for (const Case& c : cases)
        EXPECT_EQ(waveform_peaks(c.pcm, c.buckets), c.peaks) << c.what;
}

TEST(WaveformArgs, DecodesToEightKilohertzMonoOnStdout)
{
    EXPECT_EQ(waveform_args("/clips/a b.mp4"),
              (QStringList{"-nostdin", "-loglevel", "error", "-i", "/clips/a b.mp4", "-vn", "-ac",
                           "1", "-ar", "8000", "-f", "s16le", "-flush_packets", "0", "-"}));
    // A relative name that reads as an option stays a file.
    EXPECT_EQ(waveform_args("-x.mp4")[4], "./-x.mp4");
}

// 128 slices over two seconds is 64 per second. Slices 60 to 67 straddle the switch at slice 64
// and are left unchecked.
TEST(WaveformExtractor, PeaksFollowTheSound)
{
    // One second of silence, then one second of a 440 Hz tone at lavfi's 1/8 amplitude.
    TempDir dir;
    const auto file = dir / "half tone.wav";
    ASSERT_TRUE(vexo::test::run_ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-af",
         "volume='if(lt(t,1),0,1)':eval=frame", QString::fromStdString(file.string())}));
    const auto peaks = extract(file, 128);
    ASSERT_TRUE(peaks.has_value());
    ASSERT_EQ(peaks->size(), 128u);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_LT((*peaks)[i], 0.002f) << i;
    for (size_t i = 68; i < 128; ++i)
        EXPECT_NEAR((*peaks)[i], 0.125f, 0.01f) << i;
}

// Asking for 10 slices still yields 64. Slice 32 sits mid-clip, where sound is expected.
TEST(WaveformExtractor, AtLeastSixtyFourSlicesOfAVideoClip)
{
    TempDir dir;
    const auto clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0}));
    const auto peaks = extract(clip, 10);
    ASSERT_TRUE(peaks.has_value());
    ASSERT_EQ(peaks->size(), 64u);
    EXPECT_GT((*peaks)[32], 0.05f);
}

// The first run fails on a missing file, and its callback starts a second run on the same
// extractor, so start must be callable from inside a callback.
TEST(WaveformExtractor, CallbackMayStartTheNextRun)
{
    TempDir dir;
    const auto clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 0.5}));
    WaveformExtractor extractor;
    std::vector<std::vector<float>> results;
    extractor.start(dir / "missing.mp4", 64, [&](std::vector<float> first) {
        results.push_back(std::move(first));
        extractor.start(clip, 64,
                        [&](std::vector<float> second) { results.push_back(std::move(second)); });
    });
    QElapsedTimer timer;
    timer.start();
    while (results.size() < 2 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].empty());
    EXPECT_EQ(results[1].size(), 64u);
}

TEST(WaveformExtractor, FailuresGiveAnEmptyList)
{
    TempDir dir;
    // ffmpeg fails: no such file, or a file without sound.
    auto peaks = extract(dir / "missing.mp4", 64);
    ASSERT_TRUE(peaks.has_value());
    EXPECT_TRUE(peaks->empty());
    const auto silent = dir / "silent.mp4";
    ASSERT_TRUE(vexo::test::make_clip(silent, {.duration_s = 0.5, .audio = false}));
    peaks = extract(silent, 64);
    ASSERT_TRUE(peaks.has_value());
    EXPECT_TRUE(peaks->empty());

    {
        // No ffmpeg on the PATH: answered at once, before start returns.
        const vexo::test::ScopedEnv path("PATH", (dir / "empty").string());
        WaveformExtractor extractor;
        std::optional<std::vector<float>> result;
        extractor.start(silent, 64, [&](std::vector<float> p) { result = std::move(p); });
        // Checked without running the event loop: with no ffmpeg found, the callback fires
        // synchronously inside start.
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->empty());
    }
    {
        // An ffmpeg that cannot be started still ends the run.
        const auto bogus = vexo::test::write_file(dir / "bin" / "ffmpeg", "not a program\n");
        // Makes the file executable so starting it is attempted and fails, rather than the file
        // being passed over on the PATH.
        std::filesystem::permissions(bogus, std::filesystem::perms::owner_all);
        const vexo::test::ScopedEnv path("PATH", (dir / "bin").string());
        peaks = extract(silent, 64);
        ASSERT_TRUE(peaks.has_value());
        EXPECT_TRUE(peaks->empty());
    }
}

TEST(WaveformExtractor, StoppedOrReplacedRunsNeverCallBack)
{
    // An ffmpeg that would run for a minute.
    const vexo::test::FakeProgram ffmpeg("ffmpeg", "exec sleep 60\n");
    int calls = 0;
    {
        WaveformExtractor extractor;
        extractor.start("/x.mp4", 64, [&](std::vector<float>) { ++calls; });
        extractor.stop();
        extractor.start("/x.mp4", 64, [&](std::vector<float>) { ++calls; });
        // This start replaces the previous run, and the extractor is then destroyed with this one
        // still running.
        extractor.start("/y.mp4", 64, [&](std::vector<float>) { ++calls; });
    }  // destroyed while running
    QCoreApplication::processEvents();
    // Flushes posted events and deferred deletes so any late callback would have run before the
    // count is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, 0);
}

}  // namespace
