// The road of one saved replay: find the file OBS Studio wrote, name it, move
// it into place, re-mux it, mirror it, and hand the final path to the consumer.
#pragma once

#include "obs_bridge/plugin_settings.h"

#include <obs-frontend-api.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vexo::obs_bridge {

using ReplayConsumer = std::function<void(const std::filesystem::path&)>;

// Stores the consumer and registers on_replay_saved with the frontend.
void install_replay_hook(ReplayConsumer consumer);
// Unregisters on_replay_saved, drops the consumer and stops sampling.
void shutdown();

// Frontend event callback: on a saved replay, runs the pipeline and calls the
// consumer with the final path (the source path when the pipeline failed).
void on_replay_saved(enum obs_frontend_event event, void* private_data);

// Names, moves, re-muxes and mirrors one saved replay; returns where it ended
// up, or `source` when it was not moved. May throw before the move.
std::filesystem::path process_saved_replay(const std::filesystem::path& source);

// The clip's name (UTF-8) for the override, or the setting when there is none.
std::string resolve_clip_name(const PluginSettings& settings,
                              std::optional<NamingMode> override_mode);

// Hard link to `clip` in `folder` under a free name; failures are silent.
void create_hard_link_mirror(const std::filesystem::path& clip,
                             const std::filesystem::path& folder);

// One-shot naming mode for the next saved replay. Safe from any thread.
void set_next_naming_override(NamingMode mode);
// Reads and clears the override.
std::optional<NamingMode> take_naming_override();

// The save hotkeys' action: while the replay buffer runs, sets the override and
// asks OBS Studio to save. Returns false (and sets nothing) when it is off.
bool save_replay_named_by(NamingMode mode);

// The consumer the module installs: queues the clip and logs it.
void enqueue_saved_replay(const std::filesystem::path& clip);

}  // namespace vexo::obs_bridge
