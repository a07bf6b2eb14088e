/*
 * Routes the replay pipeline's questions either to a test's replacement or to a built-in
 * ObsFrontendCalls that asks OBS Studio's frontend API and the platform layer; frontend() picks
 * between them through an atomic pointer. The free functions on top add defaults, such as
 * "Untitled" for a scene without a name and 60 seconds for a missing buffer length, and an atomic
 * flag records that OBS Studio's frontend has exited.
 */
#include "obs_bridge/frontend_calls.h"

#include "paths/paths.h"
#include "platform/platform.h"

#include <obs-frontend-api.h>
#include <obs.h>

#include <algorithm>
#include <atomic>
#include <string_view>

namespace vexo::obs_bridge {

namespace {

class ObsFrontendCalls final : public FrontendCalls {
public:
    std::filesystem::path last_replay_path() override
    {
        obs_output_t* output = obs_frontend_get_replay_buffer_output();
        // Without a replay-buffer output there is nothing to ask; the empty path means no replay.
        if (!output)
            return {};
        std::filesystem::path path;
        if (proc_handler_t* handler = obs_output_get_proc_handler(output)) {
            calldata_t data = {};
            // The output answers through its procedure handler; the returned string lives in the
            // calldata, so it is copied into the path before calldata_free.
            proc_handler_call(handler, "get_last_replay", &data);
            const char* text = calldata_string(&data, "path");
            if (text && *text)
                path = paths::path_from_utf8(text);
            calldata_free(&data);
        }
        // The output reference from obs_frontend_get_replay_buffer_output is released on every
        // path that got one.
        obs_output_release(output);
        return path;
    }

    std::string current_scene_name() override
    {
        obs_source_t* scene = obs_frontend_get_current_scene();
        if (!scene)
            return {};
        const char* name = obs_source_get_name(scene);
        // The name is copied before the scene's reference is released, since the pointer belongs
        // to the source.
        std::string result = name ? name : "";
        obs_source_release(scene);
        return result;
    }

    std::filesystem::path foreground_exe_path() override
    {
        return platform::foreground_executable();
    }

    bool replay_buffer_active() override { return obs_frontend_replay_buffer_active(); }
    void save_replay_buffer() override { obs_frontend_replay_buffer_save(); }

    int replay_buffer_length_s() override
    {
        return obs_bridge::replay_buffer_length_s(obs_frontend_get_profile_config());
    }
};

// OBS Studio writes the mode's name in its own case; compare ASCII letters only, whatever the
// locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        // Example: "ADVANCED" and "advanced" match; bytes outside A to Z compare unchanged.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

ObsFrontendCalls g_obs_calls;
// Read on the hotkey thread as well as the user-interface thread.
std::atomic<FrontendCalls*> g_calls{nullptr};
std::atomic<bool> g_exited{false};

}  // namespace

FrontendCalls& frontend()
{
    FrontendCalls* calls = g_calls.load();
    // Null means no test replacement is in place.
    return calls ? *calls : g_obs_calls;
}

void set_frontend(FrontendCalls* calls)
{
    g_calls.store(calls);
}

void mark_frontend_exited()
{
    g_exited.store(true);
}

bool frontend_exited()
{
    return g_exited.load();
}

int replay_buffer_length_s(config_t* profile)
{
    constexpr int kFallback_s = 60;
    if (!profile)
        return kFallback_s;
    const char* mode = config_get_string(profile, "Output", "Mode");
    // A missing Mode, or any name other than Advanced, reads the SimpleOutput section.
    const char* section =
        mode && equals_ignoring_ascii_case(mode, "Advanced") ? "AdvOut" : "SimpleOutput";
    const int64_t length_s = config_get_int(profile, section, "RecRBTime");
    if (length_s < 1)
        return kFallback_s;
    // Large values are clamped, not wrapped; e.g. 300 passes through as 300, while 0 or -5 already
    // gave 60 above.
    return length_s > INT32_MAX ? INT32_MAX : static_cast<int>(length_s);
}

std::filesystem::path last_replay_path()
{
    return frontend().last_replay_path();
}

std::string current_scene_name()
{
    std::string name = frontend().current_scene_name();
    return name.empty() ? "Untitled" : name;
}

std::filesystem::path foreground_exe_path()
{
    return frontend().foreground_exe_path();
}

}  // namespace vexo::obs_bridge
