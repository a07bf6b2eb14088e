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
#include <system_error>

namespace fs = std::filesystem;

namespace vexo::obs_bridge {

namespace {

constexpr const char* kFallbackName = "clip";

std::mutex g_hook_mutex;
ReplayConsumer g_consumer;

// Started by install_replay_hook, finished by shutdown; both on the user-interface thread.
std::unique_ptr<SerialWorker> g_worker;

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

// Worker thread: the file work of one replay, then the consumer.
void finish_replay(const fs::path& source, const std::optional<ReplayRequest>& request,
                   std::stop_token stop)
{
    fs::path final_path = source;
    if (request) {
        try {
            final_path = process_replay_request(*request, std::move(stop));
        } catch (const std::exception& e) {
            log_pipeline_error(e.what());
        }
    }
    ReplayConsumer consumer;
    {
        std::lock_guard lock(g_hook_mutex);
        consumer = g_consumer;
    }
    if (consumer)
        consumer(final_path);
}

}  // namespace

void install_replay_hook(ReplayConsumer consumer)
{
    {
        std::lock_guard lock(g_hook_mutex);
        g_consumer = std::move(consumer);
    }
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
            log_hook(LogLevel::Warning, "saved replays still being processed at unload");
        g_worker.reset();
    }
    {
        std::lock_guard lock(g_hook_mutex);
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
        g_worker->post([source, request = std::move(request)](std::stop_token stop) {
            try {
                finish_replay(source, request, std::move(stop));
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
        return source;

    std::error_code ec;
    if (!platform::move_file_replace(source, target, ec))
        return source;
    std::string why;
    if (request.faststart_remux && !media::faststart_remux(target, &why, stop) && !why.empty())
        log_module(LogLevel::Warning,
                   "fast start left " + paths::path_to_utf8(target) + " as it was: " + why);
    if (!request.links_folder.empty())
        create_hard_link_mirror(target, request.links_folder);
    return target;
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
        if (queue.add(clip, {}))
            log_module(LogLevel::Info, "enqueued: " + paths::path_to_utf8(clip));
        else
            log_module(LogLevel::Warning,
                       "enqueue failed: could not write " + paths::path_to_utf8(queue.file));
    } catch (const std::exception& e) {
        log_module(LogLevel::Warning, std::string("enqueue failed: ") + e.what());
    }
}

}  // namespace vexo::obs_bridge
