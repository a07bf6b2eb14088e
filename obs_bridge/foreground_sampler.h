// Once-per-second samples of the foreground executable while the replay buffer
// runs, for naming a clip after the program seen most during the buffer.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vexo::obs_bridge {

// Fewest samples kept while sampling, whatever the buffer's length.
inline constexpr size_t kMinSampleWindow = 8;

// Empties the samples and keeps the last max(length_s, 8) from now on.
void start_sampling(int length_s);
// Empties the samples; no more are taken until the next start.
void stop_sampling();
// Records the current foreground executable (nothing when there is none or
// sampling is off). Driven by the module's 1 s timer.
void sample_tick();
// The executable seen in most samples (of several tied, the one seen last), or
// the current foreground executable when there are no samples.
std::filesystem::path most_recorded_exe_path();

// Current number of samples and window (0 = off), for tests.
size_t sample_count();
size_t sample_window();

}  // namespace vexo::obs_bridge
