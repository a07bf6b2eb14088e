#include "obs_bridge/replay_pipeline.h"

#include "media/faststart_remux.h"
#include "obs_bridge/alias_lookup.h"
#include "obs_bridge/clip_filename.h"
#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/obs_log.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "queue/pending_queue.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace vexo::obs_bridge {

namespace {

constexpr const char* kFallbackName = "clip";

std::mutex g_hook_mutex;
ReplayConsumer g_consumer;

// Mode and "is set" in one value, so the hotkey thread and the pipeline never
// see half an update. -1: not set.
std::atomic<int> g_override{-1};

bool path_taken(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec) || ec;
}

}  // namespace

void install_replay_hook(ReplayConsumer consumer)
{
    {
        std::lock_guard lock(g_hook_mutex);
        g_consumer = std::move(consumer);
    }
    obs_frontend_add_event_callback(on_replay_saved, nullptr);
}

void shutdown()
{
    if (!frontend_exited())
        obs_frontend_remove_event_callback(on_replay_saved, nullptr);
    {
        std::lock_guard lock(g_hook_mutex);
        g_consumer = nullptr;
    }
    stop_sampling();
}

void on_replay_saved(enum obs_frontend_event event, void*)
{
    if (event != OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED)
        return;
    // Nothing may escape into OBS Studio's C code.
    try {
        const fs::path source = last_replay_path();
        if (source.empty())
            return;
        fs::path final_path = source;
        try {
            final_path = process_saved_replay(source);
        } catch (const std::exception& e) {
            log_hook(LogLevel::Warning, std::string("pipeline error: ") + e.what());
        }
        ReplayConsumer consumer;
        {
            std::lock_guard lock(g_hook_mutex);
            consumer = g_consumer;
        }
        if (consumer)
            consumer(final_path);
    } catch (const std::exception& e) {
        log_hook(LogLevel::Warning, std::string("pipeline error: ") + e.what());
    } catch (...) {
        log_hook(LogLevel::Warning, "pipeline error: unknown exception");
    }
}

fs::path process_saved_replay(const fs::path& source)
{
    const std::optional<NamingMode> override_mode = take_naming_override();
    const PluginSettings& settings = PluginSettings::instance();
    const std::string name = resolve_clip_name(settings, override_mode);
    const std::string base = format_clip_filename(name, settings.filename_template());

    fs::path folder = source.parent_path();
    if (settings.save_to_folder()) {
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
    if (settings.faststart_remux() && !media::faststart_remux(target, &why) && !why.empty())
        log_module(LogLevel::Warning,
                   "fast start left " + paths::path_to_utf8(target) + " as it was: " + why);
    if (settings.create_links())
        create_hard_link_mirror(target, paths::path_from_utf8(settings.links_folder_path()));
    return target;
}

std::string resolve_clip_name(const PluginSettings& settings,
                              std::optional<NamingMode> override_mode)
{
    const int64_t mode =
        override_mode ? static_cast<int64_t>(*override_mode) : settings.naming_mode();
    if (mode == static_cast<int64_t>(NamingMode::Scene))
        return current_scene_name();
    const fs::path exe = mode == static_cast<int64_t>(NamingMode::ActiveApp)
                             ? foreground_exe_path()
                             : most_recorded_exe_path();
    if (exe.empty())
        return current_scene_name();
    if (auto alias = find_alias(settings.aliases(), exe))
        return *alias;
    return paths::path_to_utf8(exe.stem());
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
