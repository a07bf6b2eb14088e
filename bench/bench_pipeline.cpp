// The saved-replay road without the re-mux: naming (200 aliases, the match the
// last one), moving into the subfolder and queueing beside 500 queued clips,
// against the floor of a plain rename of the same file, both in this run.
#include "bench/bench_frontend.h"
#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/replay_pipeline.h"
#include "paths/paths.h"
#include "queue/pending_queue.h"

#include <benchmark/benchmark.h>
#include <obs.h>
#include <util/base.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;

namespace {

// Only the last of the 200 aliases points at the foreground program's folder (root/games); the
// other 199 name programs under /opt/other.
constexpr int kAliases = 200;
// Clips already in the queue before each replay is enqueued.
constexpr int kQueuedClips = 500;

// Drops every log message, so logging adds neither time nor output.
void quiet(int, const char*, va_list, void*) {}

// One folder, settings object and queue for the whole run.
struct Setup {
    // Members are initialised in declaration order; recordings depends on root being set first.
    fs::path root = fs::temp_directory_path() / "vexo-bench-pipeline";
    fs::path recordings = root / "Videos";
    vexo::bench::BenchFrontend frontend;
    obs_data_t* settings = obs_data_create();

    Setup()
    {
        // Clears anything left in the folder, so the queue and folders start as this constructor
        // makes them.
        fs::remove_all(root);
        fs::create_directories(recordings);
        setenv("LOCALAPPDATA", (root / "appdata").c_str(), 1);
        base_set_log_handler(quiet, nullptr);

        PluginSettings::apply_defaults(settings);
        // The fast-start re-mux is switched off, keeping it out of the measured road.
        obs_data_set_bool(settings, keys::kFaststartRemux, false);
        obs_data_array_t* aliases = obs_data_array_create();
        for (int i = 0; i < kAliases; ++i) {
            // Each value has the form "program > name". i from 0 to 198 gives entries like
            // "/opt/other/game0.exe > Game 0"; i = 199 gives "<root>/games > My Games".
            const std::string value = i + 1 < kAliases ? "/opt/other/game" + std::to_string(i) +
                                                             ".exe > Game " + std::to_string(i)
                                                       : (root / "games").string() + " > My Games";
            obs_data_t* item = obs_data_create();
            obs_data_set_string(item, "value", value.c_str());
            obs_data_array_push_back(aliases, item);
            // The array takes its own reference to the item, so the local reference is released.
            obs_data_release(item);
        }
        obs_data_set_array(settings, keys::kAliasesList, aliases);
        obs_data_array_release(aliases);
        PluginSettings::instance().set_data(settings);

        // The foreground program lies under root/games, the folder named by the last alias.
        frontend.exe = root / "games" / "Foo" / "bin" / "foo.exe";
        set_frontend(&frontend);
        start_sampling(20);
        // Ticks the sampler so it has recorded the foreground program before any replay is
        // processed.
        for (int i = 0; i < 20; ++i)
            sample_tick();

        std::vector<vexo::queue::PendingClip> clips;
        for (int i = 0; i < kQueuedClips; ++i)
            clips.push_back({recordings / ("queued " + std::to_string(i) + ".mkv"), 1, {}});
        vexo::queue::PendingQueue().save(clips);
    }

    fs::path new_replay() const
    {
        // The same path on every iteration; the previous replay was moved and removed, so the name
        // is free again.
        const fs::path path = recordings / "Replay 2026-12-13 14-05-33.mkv";
        std::ofstream(path) << "replay";
        return path;
    }
};

// A function-local static, built on the first call and shared by both benchmarks.
Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_ProcessAndEnqueue(benchmark::State& state)
{
    Setup& s = setup();
    const vexo::queue::PendingQueue queue;
    for (auto _ : state) {
        // Making the file is untimed; only naming, moving and queueing are timed.
        state.PauseTiming();
        const fs::path source = s.new_replay();
        state.ResumeTiming();

        const fs::path target = process_saved_replay(source);
        enqueue_saved_replay(target);

        state.PauseTiming();
        // A target equal to the source means the replay stayed where it was.
        if (target == source)
            state.SkipWithError("the replay was not moved");
        // Untimed cleanup keeps the queue at 500 clips and the target path free for the next pass.
        queue.remove(target);
        fs::remove(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessAndEnqueue)->Unit(benchmark::kMillisecond);

// The floor: the same file renamed in place, nothing else.
void BM_RenameBaseline(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path source = s.new_replay();
        // A rename within the same folder, measured in place of the whole road.
        const fs::path target = s.recordings / "renamed.mkv";
        state.ResumeTiming();

        fs::rename(source, target);

        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenameBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
