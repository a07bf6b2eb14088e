/*
 * Registers three frontend hotkeys, each of which saves the replay buffer under one naming mode,
 * and loads their keys from the profile's Hotkeys section. All three share one callback, and each
 * hotkey's mode reaches it as the data pointer, cast through intptr_t and back. register_hotkeys
 * fills g_ids index by index with kHotkeys, and load_hotkey_bindings and unregister_hotkeys then
 * rely on that pairing.
 */
#include "plugin/hotkeys.h"

#include "obs_bridge/obs_log.h"
#include "obs_bridge/replay_pipeline.h"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>

#include <cstdint>
#include <exception>
#include <iterator>

namespace vexo::plugin {

namespace {

using obs_bridge::NamingMode;

struct SaveHotkey {
    const char* name;
    const char* description;
    NamingMode mode;
};

constexpr SaveHotkey kHotkeys[] = {
    {"vexo_clips.save_force_active_app", "Save replay → name from active app",
     NamingMode::ActiveApp},
    {"vexo_clips.save_force_most_recorded", "Save replay → name from most-recorded app",
     NamingMode::MostRecordedApp},
    {"vexo_clips.save_force_scene", "Save replay → name from scene", NamingMode::Scene},
};

// The initializer lists three ids, so a new kHotkeys entry needs another OBS_INVALID_HOTKEY_ID
// here.
obs_hotkey_id g_ids[std::size(kHotkeys)] = {OBS_INVALID_HOTKEY_ID, OBS_INVALID_HOTKEY_ID,
                                            OBS_INVALID_HOTKEY_ID};

// May run on libobs's hotkey thread: it only sets the atomic override and asks
// the frontend to save.
void on_save_hotkey(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed)
{
    // Only the press saves; the release is ignored.
    if (!pressed)
        return;
    try {
        const auto mode = static_cast<NamingMode>(reinterpret_cast<intptr_t>(data));
        obs_bridge::save_replay_named_by(mode);
    } catch (const std::exception& e) {
        obs_bridge::log_module(obs_bridge::LogLevel::Warning,
                               std::string("save hotkey failed: ") + e.what());
    }
}

}  // namespace

void register_hotkeys()
{
    for (size_t i = 0; i < std::size(kHotkeys); ++i) {
        const SaveHotkey& key = kHotkeys[i];
        g_ids[i] =
            obs_hotkey_register_frontend(key.name, key.description, on_save_hotkey,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(key.mode)));
    }
    load_hotkey_bindings();
}

void load_hotkey_bindings()
{
    config_t* profile = obs_frontend_get_profile_config();
    for (size_t i = 0; i < std::size(kHotkeys); ++i) {
        // Each entry is JSON text whose bindings array holds the keys; a missing profile or a
        // missing entry leaves bindings null.
        const char* json =
            profile ? config_get_string(profile, "Hotkeys", kHotkeys[i].name) : nullptr;
        obs_data_t* entry = json ? obs_data_create_from_json(json) : nullptr;
        obs_data_array_t* bindings = entry ? obs_data_get_array(entry, "bindings") : nullptr;
        // Without bindings this unbinds the key: the previous profile's keys must not stay.
        obs_hotkey_load(g_ids[i], bindings);
        obs_data_array_release(bindings);
        obs_data_release(entry);
    }
}

void unregister_hotkeys()
{
    for (obs_hotkey_id& id : g_ids) {
        if (id != OBS_INVALID_HOTKEY_ID)
            obs_hotkey_unregister(id);
        // The id is reset even when it was already invalid, so a second call does nothing.
        id = OBS_INVALID_HOTKEY_ID;
    }
}

}  // namespace vexo::plugin
