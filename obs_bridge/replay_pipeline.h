// The road of one saved replay: find the file OBS Studio wrote, name it, move
// it into place, re-mux it, mirror it, and hand the final path to the consumer.
// What must come from OBS Studio is taken on its user-interface thread; the file
// work runs on one background worker, one replay after the other in save order.
#pragma once

#include "obs_bridge/alias_entry.h"
#include "obs_bridge/plugin_settings.h"

#include <obs-frontend-api.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace vexo::obs_bridge {

// Called on the worker thread, in save order (at unload, on the thread that unloads).
using ReplayConsumer = std::function<void(const std::filesystem::path&)>;

struct ReplayRequest;

// The file work on a replay once it was moved to `clip`: the fast-start re-mux and the
// hard-link mirror, as `request` asks. A requested stop skips or cuts short the re-mux.
void finish_moved_clip(const ReplayRequest& request, const std::filesystem::path& clip,
                       std::stop_token stop);
using MovedClipStep =
    std::function<void(const ReplayRequest&, const std::filesystem::path&, std::stop_token)>;

// Moves a saved replay's file over `to` (also across volumes). A requested stop ends a wait
// for another program's handle on either file at once.
bool move_saved_replay(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, std::stop_token stop);
using ClipMove = std::function<bool(const std::filesystem::path&, const std::filesystem::path&,
                                    std::error_code&, std::stop_token)>;

// How long unload lets the worker finish the replays it holds before their
// fast-start re-mux is cut short (each clip then stays as it was moved), and how
// long it then still waits for the moves and queue adds.
inline constexpr std::chrono::milliseconds kReplayDrainWait{10000};
inline constexpr std::chrono::milliseconds kReplayStopWait{5000};

// Stores the consumer, starts the worker and registers on_replay_saved with the frontend.
// The worker moves each clip with `move` and runs `after_move` on each clip it moved (tests put
// stand-ins there).
void install_replay_hook(ReplayConsumer consumer, MovedClipStep after_move = finish_moved_clip,
                         ClipMove move = move_saved_replay);
// Unregisters on_replay_saved and lets the worker finish within the two bounds. A replay it
// has not handed on by then is handed on here all the same, under the name it was moved to
// (a fast start only ever replaces that same file), or where OBS Studio left it when it was
// not moved yet (it then stays there). A move still under way is not waited for: the file
// still has its old name, the stop ends a copy to another drive, and a move that completes
// all the same is put back there by the worker, unless another file took that name meanwhile
// (the clip then stays where it was moved, and the log says so). Then drops the consumer and
// stops sampling; a worker left running hands nothing on.
void shutdown(std::chrono::milliseconds drain = kReplayDrainWait,
              std::chrono::milliseconds after_stop = kReplayStopWait);

// Frontend event callback: on a saved replay, takes what the pipeline needs from
// OBS Studio and hands the file work to the worker, which calls the consumer with
// the final path (the source path when the pipeline failed). Returns at once.
void on_replay_saved(enum obs_frontend_event event, void* private_data);

// What names a clip, as OBS Studio and the sampler tell it at save time.
struct ClipNameSource {
    std::filesystem::path exe;  // the program the naming mode picks; empty: the scene names it
    std::string scene;          // the current scene's name, or "Untitled", when `exe` is empty
};

// Everything one saved replay's file work needs, taken on the user-interface thread.
struct ReplayRequest {
    std::filesystem::path source;
    ClipNameSource name;
    std::vector<AliasEntry> aliases;
    std::string filename_template;
    std::tm saved_at{};
    bool save_to_folder = false;
    bool faststart_remux = false;
    std::filesystem::path links_folder;  // empty: no hard-link mirror
};

// Reads and clears the naming override, asks OBS Studio and the sampler what names
// the clip, and copies the settings. User-interface thread.
ReplayRequest gather_replay_request(const std::filesystem::path& source);

// Names, moves, re-muxes and mirrors one saved replay; returns where it ended up,
// or the source when it was not moved (a failed move is logged). May throw before the move.
// A requested stop ends a wait for another program's handle and skips or cuts short the
// re-mux. Any thread.
std::filesystem::path process_replay_request(const ReplayRequest& request,
                                             std::stop_token stop = {});

// Both of the above on the calling thread.
std::filesystem::path process_saved_replay(const std::filesystem::path& source);

// The program or scene the override, or else the setting, names the clip after.
ClipNameSource take_clip_name_source(int64_t mode_setting, std::optional<NamingMode> override_mode);
// The clip's name (UTF-8): the program's alias, else its stem, else the scene.
std::string clip_name(const ClipNameSource& source, const std::vector<AliasEntry>& aliases);
// The two above with the settings' mode and aliases.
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

// The consumer the module installs: queues the clip and logs it (the dock follows
// the queue file by itself).
void enqueue_saved_replay(const std::filesystem::path& clip);

}  // namespace vexo::obs_bridge
