// The few questions the replay pipeline asks OBS Studio's frontend, behind one
// interface so tests can answer them without OBS Studio.
#pragma once

#include <util/config-file.h>

#include <filesystem>
#include <string>

namespace vexo::obs_bridge {

class FrontendCalls {
public:
    virtual ~FrontendCalls() = default;
    // Path of the replay OBS Studio saved last ("get_last_replay"), or empty.
    virtual std::filesystem::path last_replay_path() = 0;
    // The current scene's name as OBS Studio has it (UTF-8), empty without one.
    virtual std::string current_scene_name() = 0;
    // Executable of the foreground window, or empty.
    virtual std::filesystem::path foreground_exe_path() = 0;
    virtual bool replay_buffer_active() = 0;
    virtual void save_replay_buffer() = 0;
    // Replay-buffer length of the current profile, in seconds.
    virtual int replay_buffer_length_s() = 0;
};

// The calls in use: OBS Studio's own unless a test put others in place.
FrontendCalls& frontend();
// Replaces the calls (not owned); nullptr restores OBS Studio's.
void set_frontend(FrontendCalls* calls);

// OBS Studio's frontend after its exit event: its main window is being torn
// down, and a frontend call that reaches it (stopping the replay buffer,
// removing an event callback) can crash OBS Studio, so module unload skips them.
void mark_frontend_exited();
bool frontend_exited();

// The replay-buffer length a profile configures, read from the section of its
// output mode ("AdvOut" in Advanced mode, "SimpleOutput" otherwise); the other
// section keeps a stale value. No profile, or a value below 1, gives 60.
int replay_buffer_length_s(config_t* profile);

std::filesystem::path last_replay_path();
// The current scene's name, or "Untitled".
std::string current_scene_name();
std::filesystem::path foreground_exe_path();

}  // namespace vexo::obs_bridge
