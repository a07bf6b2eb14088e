/*
 * Routes OBS Studio's frontend events into the plugin. When the replay buffer starts, foreground
 * sampling begins with the buffer's length, and one file-level Qt timer calls sample_tick every
 * second; when the buffer stops, both halt. A profile change reloads the hotkey keys, finished
 * loading may show the pending clips dock, and exit closes the editor and stops the buffer. Any
 * std::exception from a handler is logged and never passed back into OBS.
 */
#include "plugin/frontend_events.h"
#include "plugin/hotkeys.h"
#include "plugin/ui_hooks.h"

#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/obs_log.h"

#include <QTimer>

#include <exception>

namespace vexo::plugin {

namespace {

constexpr int kSampleInterval_ms = 1000;

// Created at the first start of the replay buffer and reused by later starts.
QTimer* g_sampling_timer = nullptr;

void on_replay_buffer_started()
{
    // Every start passes the current buffer length, so a length changed between runs is taken up.
    obs_bridge::start_sampling(obs_bridge::frontend().replay_buffer_length_s());
    if (!g_sampling_timer) {
        g_sampling_timer = new QTimer();
        g_sampling_timer->setInterval(kSampleInterval_ms);
        QObject::connect(g_sampling_timer, &QTimer::timeout, [] { obs_bridge::sample_tick(); });
    }
    g_sampling_timer->start();
}

void on_replay_buffer_stopped()
{
    if (g_sampling_timer)
        g_sampling_timer->stop();
    obs_bridge::stop_sampling();
}

void on_exit()
{
    // A render's ffmpeg and temporary file, the editor's layout and libmpv would
    // otherwise outlive the module.
    close_clip_editor();
    if (obs_frontend_replay_buffer_active()) {
        obs_bridge::log_module(obs_bridge::LogLevel::Info, "stopping replay buffer on exit");
        obs_frontend_replay_buffer_stop();
    }
    obs_bridge::mark_frontend_exited();
}

}  // namespace

void on_frontend_event(enum obs_frontend_event event, void*)
{
    try {
        switch (event) {
            case OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED:
                on_replay_buffer_started();
                break;
            case OBS_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED:
                on_replay_buffer_stopped();
                break;
            case OBS_FRONTEND_EVENT_EXIT:
                on_exit();
                break;
            case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
                load_hotkey_bindings();
                break;
            case OBS_FRONTEND_EVENT_FINISHED_LOADING:
                show_pending_clips_dock_on_first_start();
                break;
            default:
                // The saved replay is the pipeline's own callback.
                break;
        }
    } catch (const std::exception& e) {
        obs_bridge::log_module(obs_bridge::LogLevel::Warning,
                               std::string("frontend event failed: ") + e.what());
    }
}

void release_sampling_timer()
{
    if (!g_sampling_timer)
        return;
    g_sampling_timer->stop();
    // deleteLater leaves the deletion to the Qt event loop; clearing the pointer lets a later
    // start create a new timer.
    g_sampling_timer->deleteLater();
    g_sampling_timer = nullptr;
}

}  // namespace vexo::plugin
