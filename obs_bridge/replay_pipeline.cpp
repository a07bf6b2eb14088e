#include "obs_bridge/replay_pipeline.h"

#include "media/faststart_remux.h"
#include "obs_bridge/alias_lookup.h"
#include "obs_bridge/clip_filename.h"
#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/obs_log.h"
#include "obs_bridge/serial_worker.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "queue/pending_queue.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vexo::obs_bridge {

namespace {

constexpr const char* kFallbackName = "clip";

// One saved replay from its event until the consumer has it.
struct Replay {
    explicit Replay(fs::path source) : path(std::move(source)) {}
    // Guards the two below. Never held across the move, which may copy the whole clip to
    // another drive: unload must not wait for that.
    std::mutex mutex;
    fs::path path;  // where OBS Studio left it, then the name it was moved to
    bool handed_on = false;
};

// Held while the consumer runs, so that shutdown never returns while it still does.
std::mutex g_hook_mutex;
ReplayConsumer g_consumer;

// The replays posted to the worker and not handed on yet, in save order.
std::mutex g_replays_mutex;
std::vector<std::shared_ptr<Replay>> g_replays;

// Started by install_replay_hook, finished by shutdown; both on the user-interface thread.
std::unique_ptr<SerialWorker> g_worker;
MovedClipStep g_after_move;
ClipMove g_move;

// Mode and "is set" in one value, so the hotkey thread and the pipeline never
// see half an update. -1: not set.
std::atomic<int> g_override{-1};

bool path_taken(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec) || ec;
}

void log_pipeline_error(const std::string& what)
{
    log_hook(LogLevel::Warning, "pipeline error: " + what);
}

// Where the clip of `request` goes, created but for the file itself; empty when every
// numbered name is taken. May throw.
fs::path free_target(const ReplayRequest& request)
{
    const fs::path& source = request.source;
    const std::string name = clip_name(request.name, request.aliases);
    const std::string base =
        format_clip_filename(name, request.filename_template, request.saved_at);

    fs::path folder = source.parent_path();
    if (request.save_to_folder) {
        // The name comes from window, program or scene titles that other programs
        // choose: as one sanitised component it can never leave the folder.
        folder /= paths::path_from_utf8(sanitize_filename(name, kFallbackName));
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    const fs::path wanted =
        folder / paths::path_from_utf8(base + paths::path_to_utf8(source.extension()));
    const fs::path target = unique_path(wanted);
    if (path_taken(target))  // numbering ran out: never replace another clip
        return {};
    return target;
}

bool handed_on(Replay& replay)
{
    std::lock_guard lock(replay.mutex);
    return replay.handed_on;
}

void log_move_failure(const fs::path& from, const fs::path& to, const std::error_code& ec)
{
    log_hook(LogLevel::Warning, "could not move " + paths::path_to_utf8(from) + " to " +
                                    paths::path_to_utf8(to) + ": " + ec.message());
}

// A failure is logged with its reason; the clip then stays where it was.
bool move_logged(const ClipMove& move, const fs::path& from, const fs::path& to,
                 std::stop_token stop)
{
    std::error_code ec;
    if (move(from, to, ec, std::move(stop)))
        return true;
    log_move_failure(from, to, ec);
    return false;
}

// Puts the clip at `moved` back under `old_name`. Never over a file that came there
// meanwhile: the name is taken first with an empty file of ours, which the move replaces.
// Not cut short by unload's stop: nothing waits for it now, and a clip away from the name
// it was queued under is lost to the user.
void move_back(const ClipMove& move, const fs::path& moved, const fs::path& old_name)
{
    std::error_code ec;
    if (!platform::create_new_file(old_name, ec)) {
        log_move_failure(moved, old_name, ec);
        return;
    }
    if (!move_logged(move, moved, old_name, {}) && fs::file_size(old_name, ec) == 0)
        fs::remove(old_name, ec);
}

// The move, unless unload has handed the replay on already. The file keeps its old name until
// the move ends, so that is the name unload hands on while the move is under way; a move that
// ends after that puts the clip back under it, where the consumer was told it is.
bool move_unless_handed_on(Replay& replay, const fs::path& target, const ClipMove& move,
                           std::stop_token stop)
{
    fs::path from;
    {
        std::lock_guard lock(replay.mutex);
        if (replay.handed_on)
            return false;
        from = replay.path;
    }
    if (!move_logged(move, from, target, std::move(stop)))
        return false;
    {
        std::lock_guard lock(replay.mutex);
        if (!replay.handed_on) {
            replay.path = target;
            return true;
        }
    }
    move_back(move, target, from);
    return false;
}

// Hands the replay on under the name it has now, once. Needs g_hook_mutex.
void hand_on_locked(Replay& replay)
{
    fs::path path;
    {
        std::lock_guard lock(replay.mutex);
        if (replay.handed_on)
            return;
        replay.handed_on = true;
        path = replay.path;
    }
    {
        std::lock_guard lock(g_replays_mutex);
        std::erase_if(g_replays, [&](const auto& posted) { return posted.get() == &replay; });
    }
    if (!g_consumer)
        return;
    try {
        g_consumer(path);
    } catch (const std::exception& e) {
        log_pipeline_error(e.what());
    } catch (...) {
        log_pipeline_error("unknown exception");
    }
}

// Worker thread: the file work of one replay, then the consumer.
void finish_replay(Replay& replay, const std::optional<ReplayRequest>& request,
                   const ClipMove& move, const MovedClipStep& after_move, std::stop_token stop)
{
    if (request && !handed_on(replay)) {
        try {
            const fs::path target = free_target(*request);
            if (!target.empty() && move_unless_handed_on(replay, target, move, stop))
                after_move(*request, target, std::move(stop));
        } catch (const std::exception& e) {
            log_pipeline_error(e.what());
        } catch (...) {
            log_pipeline_error("unknown exception");
        }
    }
    std::lock_guard hook(g_hook_mutex);
    hand_on_locked(replay);
}

}  // namespace

void install_replay_hook(ReplayConsumer consumer, MovedClipStep after_move, ClipMove move)
{
    {
        std::lock_guard lock(g_hook_mutex);
        g_consumer = std::move(consumer);
    }
    g_after_move = std::move(after_move);
    g_move = std::move(move);
    if (!g_worker)
        g_worker = std::make_unique<SerialWorker>();
    obs_frontend_add_event_callback(on_replay_saved, nullptr);
}

void shutdown(std::chrono::milliseconds drain, std::chrono::milliseconds after_stop)
{
    if (!frontend_exited())
        obs_frontend_remove_event_callback(on_replay_saved, nullptr);
    // The replays saved so far still reach the queue before the consumer goes.
    if (g_worker) {
        if (!g_worker->finish(drain, after_stop))
            log_hook(LogLevel::Warning,
                     "saved replays still being processed at unload are queued as they are");
        g_worker.reset();
    }
    g_after_move = nullptr;
    g_move = nullptr;
    {
        std::lock_guard hook(g_hook_mutex);
        std::vector<std::shared_ptr<Replay>> left;
        {
            std::lock_guard lock(g_replays_mutex);
            left = g_replays;
        }
        for (const auto& replay : left)
            hand_on_locked(*replay);
        g_consumer = nullptr;
    }
    stop_sampling();
}

void on_replay_saved(enum obs_frontend_event event, void*)
{
    if (event != OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED || !g_worker)
        return;
    // Nothing may escape into OBS Studio's C code.
    try {
        const fs::path source = last_replay_path();
        if (source.empty())
            return;
        std::optional<ReplayRequest> request;
        try {
            request = gather_replay_request(source);
        } catch (const std::exception& e) {
            log_pipeline_error(e.what());
        }
        auto replay = std::make_shared<Replay>(source);
        {
            std::lock_guard lock(g_replays_mutex);
            g_replays.push_back(replay);
        }
        g_worker->post([replay, request = std::move(request), move = g_move,
                        after_move = g_after_move](std::stop_token stop) {
            try {
                finish_replay(*replay, request, move, after_move, std::move(stop));
            } catch (const std::exception& e) {
                log_pipeline_error(e.what());
            } catch (...) {
                log_pipeline_error("unknown exception");
            }
        });
    } catch (const std::exception& e) {
        log_pipeline_error(e.what());
    } catch (...) {
        log_pipeline_error("unknown exception");
    }
}

ReplayRequest gather_replay_request(const fs::path& source)
{
    const std::optional<NamingMode> override_mode = take_naming_override();
    const PluginSettings& settings = PluginSettings::instance();
    ReplayRequest request;
    request.source = source;
    request.name = take_clip_name_source(settings.naming_mode(), override_mode);
    request.aliases = settings.aliases();
    request.filename_template = settings.filename_template();
    request.saved_at = current_local_time();
    request.save_to_folder = settings.save_to_folder();
    request.faststart_remux = settings.faststart_remux();
    if (settings.create_links())
        request.links_folder = paths::path_from_utf8(settings.links_folder_path());
    return request;
}

fs::path process_replay_request(const ReplayRequest& request, std::stop_token stop)
{
    const fs::path target = free_target(request);
    if (target.empty() || !move_logged(move_saved_replay, request.source, target, stop))
        return request.source;
    finish_moved_clip(request, target, std::move(stop));
    return target;
}

bool move_saved_replay(const fs::path& from, const fs::path& to, std::error_code& ec,
                       std::stop_token stop)
{
    return platform::move_file_replace(from, to, ec, platform::BusyWait{std::move(stop)});
}

void finish_moved_clip(const ReplayRequest& request, const fs::path& clip, std::stop_token stop)
{
    std::string why;
    if (request.faststart_remux && !media::faststart_remux(clip, &why, std::move(stop)) &&
        !why.empty()) {
        // A replace that failed half-way leaves the clip only under the name `why` gives.
        std::error_code ec;
        const bool kept = fs::exists(clip, ec) || ec;
        log_module(LogLevel::Warning, (kept ? "fast start left " : "fast start lost the name of ") +
                                          paths::path_to_utf8(clip) +
                                          (kept ? " as it was: " : ": ") + why);
    }
    if (!request.links_folder.empty())
        create_hard_link_mirror(clip, request.links_folder);
}

fs::path process_saved_replay(const fs::path& source)
{
    return process_replay_request(gather_replay_request(source));
}

ClipNameSource take_clip_name_source(int64_t mode_setting, std::optional<NamingMode> override_mode)
{
    const int64_t mode = override_mode ? static_cast<int64_t>(*override_mode) : mode_setting;
    ClipNameSource source;
    if (mode != static_cast<int64_t>(NamingMode::Scene))
        source.exe = mode == static_cast<int64_t>(NamingMode::ActiveApp) ? foreground_exe_path()
                                                                         : most_recorded_exe_path();
    if (source.exe.empty())
        source.scene = current_scene_name();
    return source;
}

std::string clip_name(const ClipNameSource& source, const std::vector<AliasEntry>& aliases)
{
    if (source.exe.empty())
        return source.scene;
    if (auto alias = find_alias(aliases, source.exe))
        return *alias;
    return paths::path_to_utf8(source.exe.stem());
}

std::string resolve_clip_name(const PluginSettings& settings,
                              std::optional<NamingMode> override_mode)
{
    return clip_name(take_clip_name_source(settings.naming_mode(), override_mode),
                     settings.aliases());
}

void create_hard_link_mirror(const fs::path& clip, const fs::path& folder)
{
    if (folder.empty())
        return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path link = unique_path(folder / clip.filename());
    fs::create_hard_link(clip, link, ec);  // fails on an existing file: nothing is replaced
}

void set_next_naming_override(NamingMode mode)
{
    g_override.store(static_cast<int>(mode));
}

std::optional<NamingMode> take_naming_override()
{
    const int value = g_override.exchange(-1);
    if (value < 0)
        return std::nullopt;
    return static_cast<NamingMode>(value);
}

bool save_replay_named_by(NamingMode mode)
{
    FrontendCalls& calls = frontend();
    if (!calls.replay_buffer_active())
        return false;
    set_next_naming_override(mode);
    calls.save_replay_buffer();
    return true;
}

void enqueue_saved_replay(const fs::path& clip)
{
    try {
        const queue::PendingQueue queue;
        std::string failure;
        if (queue.add(clip, {}, &failure))
            log_module(LogLevel::Info, "enqueued: " + paths::path_to_utf8(clip));
        else
            log_module(LogLevel::Warning, "enqueue failed: " + failure);
    } catch (const std::exception& e) {
        log_module(LogLevel::Warning, std::string("enqueue failed: ") + e.what());
    }
}

}  // namespace vexo::obs_bridge
