// Frontend answers for the saved-replay benchmarks, without OBS Studio.
#pragma once

#include "obs_bridge/frontend_calls.h"

#include <filesystem>
#include <string>

namespace vexo::bench {

class BenchFrontend final : public obs_bridge::FrontendCalls {
public:
    std::filesystem::path replay;  // what OBS Studio saved last
    std::filesystem::path exe;     // the foreground program
    std::filesystem::path last_replay_path() override { return replay; }
    std::string current_scene_name() override { return "Scene"; }
    std::filesystem::path foreground_exe_path() override { return exe; }
    bool replay_buffer_active() override { return true; }
    void save_replay_buffer() override {}
    int replay_buffer_length_s() override { return 20; }
};

}  // namespace vexo::bench
