// Follows the replay buffer: samples the foreground program once a second while
// it runs, and stops it when OBS Studio exits. Loads the new profile's hotkey
// keys when the profile changes.
#pragma once

#include <obs-frontend-api.h>

namespace vexo::plugin {

void on_frontend_event(enum obs_frontend_event event, void* private_data);

// Stops and releases the sampling timer (unload).
void release_sampling_timer();

}  // namespace vexo::plugin
