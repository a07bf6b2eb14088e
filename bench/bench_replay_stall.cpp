// How long the user-interface thread stops answering while a 1 GB replay whose
// index is not at the front goes through the saved-replay road (named, moved,
// re-muxed for fast start, queued), beside the longest stall of the same event
// loop left idle for as long, both in this run. A 10 ms timer ticks on the loop;
// a stall is the longest gap between two ticks.
// Then how long unload holds OBS Studio when it comes while that clip is being
// rewritten (mid-copy, and during the final flush), beside the time the whole road takes
// for it.
#include "bench/bench_frontend.h"
#include "bench/cached_clip.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/replay_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <obs.h>
#include <util/base.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;

namespace {

constexpr int kTick_ms = 10;
constexpr int kRounds = 5;

void quiet(int, const char*, va_list, void*) {}

// The re-mux benchmark's 200 MB of lossless 720p with sound, looped five times by a
// stream copy: about 1 GB, its index after the media data as ffmpeg writes it by default.
fs::path large_clip()
{
    const fs::path part = vexo::bench::cached_clip("vexo-bench-remux", "source-200mb.mp4",
                                                   vexo::bench::lossless_720p_args(100));
    if (part.empty())
        return {};
    return vexo::bench::cached_clip(
        "vexo-bench-replay-stall", "source-1gb.mp4",
        {"-stream_loop", "4", "-i", QString::fromStdString(part.string()), "-c", "copy"});
}

// Runs an event loop, calls `start` with it once it runs, until something quits it (or
// for `idle_ms` when that is positive); returns the longest gap between two ticks, in ms.
template <class Start>
qint64 longest_gap_ms(int idle_ms, Start start)
{
    QEventLoop loop;
    QElapsedTimer since_tick;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTick_ms);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since_tick.restart()); });
    since_tick.start();
    tick.start();
    if (idle_ms > 0)
        QTimer::singleShot(idle_ms, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [&] { start(loop); });
    loop.exec();
    return std::max(longest, since_tick.elapsed());
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The rewrite's temporary file below `folder`, or empty.
fs::path rewrite_temp(const fs::path& folder)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with(".faststart.tmp"))
            return it->path();
    return {};
}

struct Unload {
    qint64 took_ms = 0;
    bool queued = false;
};

// When unload comes: as soon as the rewrite's temporary file appears, or once the copy
// is complete (the file has the clip's size) and the final flush is under way.
enum class UnloadAt { CopyStart, FinalFlush };

bool reached(const fs::path& temp, UnloadAt at, uint64_t clip_size)
{
    if (temp.empty())
        return false;
    std::error_code ec;
    return at == UnloadAt::CopyStart || fs::file_size(temp, ec) >= clip_size;
}

// Saves `clip` as a replay, waits until its rewrite reaches `at` and unloads with
// `drain`; a worker left running is waited for before the next round.
Unload unload_mid_rewrite(const fs::path& clip, vexo::bench::BenchFrontend& frontend,
                          const fs::path& recordings, std::chrono::milliseconds drain, UnloadAt at)
{
    const uint64_t clip_size = fs::file_size(clip);
    frontend.replay = recordings / "Replay.mp4";
    fs::create_hard_link(clip, frontend.replay);
    // Shared: a worker left running may still hand the clip on after this returns.
    const auto queued = std::make_shared<std::atomic<bool>>(false);
    install_replay_hook([queued](const fs::path&) { *queued = true; });
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    QElapsedTimer waited;
    waited.start();
    while (!reached(rewrite_temp(recordings), at, clip_size) && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer took;
    took.start();
    shutdown(drain, kReplayStopWait);
    const Unload result{took.elapsed(), *queued};
    while (!rewrite_temp(recordings).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(recordings, ec))
        fs::remove_all(entry.path(), ec);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const fs::path clip = large_clip();
    if (clip.empty()) {
        std::fprintf(stderr, "could not make the 1 GB clip\n");
        return 1;
    }
    const fs::path root = clip.parent_path() / "run";
    const fs::path recordings = root / "Videos";
    fs::remove_all(root);
    fs::create_directories(recordings);
    setenv("LOCALAPPDATA", (root / "appdata").c_str(), 1);
    base_set_log_handler(quiet, nullptr);

    obs_data_t* settings = obs_data_create();
    PluginSettings::apply_defaults(settings);
    obs_data_set_int(settings, keys::kNamingMode, static_cast<int>(NamingMode::Scene));
    obs_data_set_bool(settings, keys::kFaststartRemux, true);
    PluginSettings::instance().set_data(settings);
    vexo::bench::BenchFrontend frontend;
    set_frontend(&frontend);

    std::vector<qint64> idle_stalls;
    std::vector<qint64> pipeline_stalls;
    std::vector<qint64> road_times;
    for (int round = 1; round <= kRounds; ++round) {
        // A link to the cached clip: the move renames the link, the re-mux writes a new file.
        frontend.replay = recordings / "Replay.mp4";
        fs::create_hard_link(clip, frontend.replay);
        fs::path final_path;
        QElapsedTimer took;
        QEventLoop* running = nullptr;
        install_replay_hook([&](const fs::path& path) {
            QMetaObject::invokeMethod(
                &app,
                [&, path] {
                    final_path = path;
                    running->quit();
                },
                Qt::QueuedConnection);
        });
        const qint64 pipeline = longest_gap_ms(0, [&](QEventLoop& loop) {
            running = &loop;
            took.start();
            on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
        });
        const qint64 took_ms = took.elapsed();
        shutdown();
        if (final_path.empty() || final_path == frontend.replay) {
            std::fprintf(stderr, "the replay was not processed\n");
            return 1;
        }
        fs::remove(final_path);
        const qint64 idle = longest_gap_ms(static_cast<int>(took_ms), [](QEventLoop&) {});
        std::printf(
            "round %d: clip processed in %lld ms; longest stall %lld ms, idle loop %lld ms\n",
            round, static_cast<long long>(took_ms), static_cast<long long>(pipeline),
            static_cast<long long>(idle));
        idle_stalls.push_back(idle);
        pipeline_stalls.push_back(pipeline);
        road_times.push_back(took_ms);
    }
    // A shared machine stalls an idle loop too: the median of the rounds is the figure.
    const qint64 pipeline = median(pipeline_stalls);
    const qint64 idle = median(idle_stalls);
    std::printf(
        "longest user-interface stall with a 1 GB replay in the pipeline (median of %d "
        "rounds): %lld ms; idle loop: %lld ms; ratio %.2f (aim: under 50 ms)\n",
        kRounds, static_cast<long long>(pipeline), static_cast<long long>(idle),
        idle > 0 ? double(pipeline) / double(idle) : 0.0);

    // With the real bounds a rewrite shorter than the drain simply finishes; without a
    // drain the stop comes at once and shows how soon the rewrite honours it, mid-copy and
    // during the final flush of the rewritten clip.
    const qint64 road = median(road_times);
    const struct {
        const char* what;
        std::chrono::milliseconds drain;
        UnloadAt at;
    } unload_cases[] = {
        {"mid-copy, no drain", std::chrono::milliseconds(0), UnloadAt::CopyStart},
        {"mid-copy, the real bounds", kReplayDrainWait, UnloadAt::CopyStart},
        {"in the final flush, no drain", std::chrono::milliseconds(0), UnloadAt::FinalFlush},
    };
    for (const auto& [what, drain, at] : unload_cases) {
        std::vector<qint64> unloads;
        int queued = 0;
        for (int round = 1; round <= kRounds; ++round) {
            const Unload unload = unload_mid_rewrite(clip, frontend, recordings, drain, at);
            unloads.push_back(unload.took_ms);
            queued += unload.queued ? 1 : 0;
        }
        const qint64 unload = median(unloads);
        std::printf(
            "unload %s (median of %d rounds): %lld ms; the whole road: "
            "%lld ms; ratio %.3f; clip queued in %d of %d rounds\n",
            what, kRounds, static_cast<long long>(unload), static_cast<long long>(road),
            road > 0 ? double(unload) / double(road) : 0.0, queued, kRounds);
    }
    set_frontend(nullptr);
    PluginSettings::instance().set_data(nullptr);
    obs_data_release(settings);
    fs::remove_all(root);
    return 0;
}
