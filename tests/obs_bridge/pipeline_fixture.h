// A pipeline without OBS Studio: scripted frontend answers, a real settings
// object, a throw-away data folder and a capture of the log.
#pragma once

#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/plugin_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <obs.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

class FakeFrontend : public obs_bridge::FrontendCalls {
public:
    std::filesystem::path last_replay;
    std::string scene;
    std::filesystem::path foreground;
    bool active = true;
    int saves = 0;
    int length_s = 20;

    std::filesystem::path last_replay_path() override { return last_replay; }
    std::string current_scene_name() override { return scene; }
    std::filesystem::path foreground_exe_path() override { return foreground; }
    bool replay_buffer_active() override { return active; }
    void save_replay_buffer() override { ++saves; }
    int replay_buffer_length_s() override { return length_s; }
};

// Log lines (after the level's formatting) written through libobs's blog.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines;
    bool contains(const std::string& text) const;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    obs_data_t* settings() { return settings_; }
    // A replay file as OBS Studio leaves it in the recordings folder.
    std::filesystem::path saved_replay(const std::string& name = "Replay 2026-12-13 14-05-33.mkv");
    void add_alias(const std::string& value);

    TempDir dir_;
    std::filesystem::path recordings_;
    FakeFrontend frontend_;
    LogCapture log_;

private:
    obs_data_t* settings_ = nullptr;
    std::unique_ptr<ScopedEnv> data_root_;
};

}  // namespace vexo::test
