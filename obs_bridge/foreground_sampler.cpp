/*
 * Keeps a rolling window of foreground-executable samples that every caller shares under one
 * mutex: start_sampling sizes and empties the window, sample_tick appends one path and drops the
 * oldest past the window, stop_sampling empties it and switches sampling off, and
 * most_recorded_exe_path tallies the window to pick the program seen most.
 */
#include "obs_bridge/foreground_sampler.h"

#include "obs_bridge/frontend_calls.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace fs = std::filesystem;

namespace vexo::obs_bridge {

namespace {

std::mutex g_mutex;
std::deque<fs::path> g_samples;  // oldest first
size_t g_window = 0;             // 0: not sampling

}  // namespace

void start_sampling(int length_s)
{
    std::lock_guard lock(g_mutex);
    g_samples.clear();
    // Example: length_s 60 gives a window of 60; a negative length counts as 0, and 0 or 5 both
    // give 8.
    g_window = std::max(static_cast<size_t>(std::max(length_s, 0)), kMinSampleWindow);
}

void stop_sampling()
{
    std::lock_guard lock(g_mutex);
    g_samples.clear();
    g_window = 0;
}

void sample_tick()
{
    fs::path exe = foreground_exe_path();  // outside the lock: it asks the display server
    if (exe.empty())
        return;
    std::lock_guard lock(g_mutex);
    // A tick that ran its query while stop_sampling happened finds the window 0 here and records
    // nothing.
    if (g_window == 0)
        return;
    g_samples.push_back(std::move(exe));
    while (g_samples.size() > g_window)
        g_samples.pop_front();
}

fs::path most_recorded_exe_path()
{
    std::lock_guard lock(g_mutex);
    // With no samples the live foreground answer stands in, whether or not sampling is on.
    if (g_samples.empty())
        return foreground_exe_path();
    struct Tally {
        size_t count = 0;
        size_t last_seen = 0;
    };
    // Keyed by the exact native string, so two spellings of one path count separately.
    std::unordered_map<fs::path::string_type, Tally> tallies;
    for (size_t i = 0; i < g_samples.size(); ++i) {
        Tally& tally = tallies[g_samples[i].native()];
        ++tally.count;
        // Later samples overwrite last_seen, so it ends as the index of that path's newest sample;
        // e.g. samples a, b, a, b tie at 2 and b wins with index 3.
        tally.last_seen = i;
    }
    // Ties go to the program seen most recently: the one the user is most
    // likely still playing.
    const auto best = std::max_element(tallies.begin(), tallies.end(), [](auto& a, auto& b) {
        return a.second.count != b.second.count ? a.second.count < b.second.count
                                                : a.second.last_seen < b.second.last_seen;
    });
    return fs::path(best->first);
}

size_t sample_count()
{
    std::lock_guard lock(g_mutex);
    return g_samples.size();
}

size_t sample_window()
{
    std::lock_guard lock(g_mutex);
    return g_window;
}

}  // namespace vexo::obs_bridge
