#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/obs_log.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/replay_pipeline.h"
#include "paths/kept_copy.h"
#include "plugin/frontend_events.h"
#include "plugin/hotkeys.h"
#include "plugin/ui_hooks.h"
#include "queue/pending_queue.h"

#include <obs-frontend-api.h>
#include <obs-module.h>

// obs_module_set_pointer, obs_module_ver (the libobs API version built against)
// and the locale exports.
OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vexo-clips-plugin", "en-US")

namespace {
constexpr const char* kVersion = "1.0.1";
using vexo::obs_bridge::log_module;
using vexo::obs_bridge::LogLevel;
}  // namespace

MODULE_EXPORT const char* obs_module_name(void)
{
    return "Vexo Clips";
}

MODULE_EXPORT const char* obs_module_description(void)
{
    return "Replay-buffer trimmer with brand UI";
}

bool obs_module_load(void)
{
    log_module(LogLevel::Info, std::string("loading v") + kVersion);
    const auto warn = [](const std::string& message) { log_module(LogLevel::Warning, message); };
    vexo::queue::PendingQueue::set_warning_log(warn);
    vexo::paths::set_warning_log(warn);
    vexo::obs_bridge::set_plugin_module(obs_current_module());
    vexo::obs_bridge::load_plugin_settings();
    vexo::plugin::add_pending_clips_dock();
    vexo::obs_bridge::install_replay_hook(vexo::obs_bridge::enqueue_saved_replay);
    obs_frontend_add_event_callback(vexo::plugin::on_frontend_event, nullptr);
    // Loaded while the buffer already runs: start sampling as if it had just started.
    if (obs_frontend_replay_buffer_active())
        vexo::plugin::on_frontend_event(OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED, nullptr);
    vexo::plugin::register_hotkeys();
    vexo::plugin::add_tools_menu_entry();
    if (vexo::obs_bridge::PluginSettings::instance().auto_update())
        vexo::plugin::schedule_update_check();
    return true;
}

void obs_module_unload(void)
{
    log_module(LogLevel::Info, "unloading");
    // After OBS Studio's exit event the frontend is going away: the exit
    // handler already stopped the buffer, and touching the frontend now crashes.
    const bool frontend_alive = !vexo::obs_bridge::frontend_exited();
    if (frontend_alive && obs_frontend_replay_buffer_active())
        obs_frontend_replay_buffer_stop();
    vexo::obs_bridge::save_plugin_settings();
    vexo::plugin::unregister_hotkeys();
    if (frontend_alive)
        obs_frontend_remove_event_callback(vexo::plugin::on_frontend_event, nullptr);
    vexo::plugin::release_sampling_timer();
    vexo::obs_bridge::shutdown();
    vexo::obs_bridge::release_plugin_settings();
}
