// A pipeline without OBS Studio: scripted frontend answers, a real settings
// object, a throw-away data folder and a capture of the log.
#pragma once

#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/replay_pipeline.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <obs.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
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

// A consumer for install_replay_hook that records the final paths, which arrive
// on the worker thread.
class ReceivedPaths {
public:
    void operator()(const std::filesystem::path& path);
    // The paths so far, after waiting up to `timeout` for at least `count`.
    std::vector<std::filesystem::path> wait_for(
        size_t count, std::chrono::seconds timeout = std::chrono::seconds(60));
    std::vector<std::filesystem::path> now();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::filesystem::path> paths_;
};

// Stands in for the file work on a clip when it outlasts unload (a final flush on a slow disk,
// a move that copies to another drive): it ignores the stop and goes on only once released.
// Every job that may still run it holds a share of it, so wait_until_dropped() tells when the
// worker let go of them.
class BlockingStep {
public:
    BlockingStep();
    // The step to install; one per object, and either this or move().
    obs_bridge::MovedClipStep step();
    // A move that, once released, moves for real.
    obs_bridge::ClipMove move();
    // Waits up to 60 s for a run to begin; false when none did.
    bool wait_until_entered();
    void release();
    // Waits up to 60 s until no job holds the step any more; false when one still does.
    bool wait_until_dropped();
    int runs();

private:
    struct State;
    struct Share;
    std::shared_ptr<State> state_;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    obs_data_t* settings() { return settings_; }
    // A replay file as OBS Studio leaves it in the recordings folder.
    std::filesystem::path saved_replay(const std::string& name = "Replay 2026-12-13 14-05-33.mkv");
    void add_alias(const std::string& value);
    // Installs the hook with `received_` as its consumer.
    void install_hook();
    // OBS Studio reports `source` as saved.
    void report_saved(const std::filesystem::path& source);

    TempDir dir_;
    std::filesystem::path recordings_;
    FakeFrontend frontend_;
    LogCapture log_;
    ReceivedPaths received_;

private:
    obs_data_t* settings_ = nullptr;
    std::unique_ptr<ScopedEnv> data_root_;
};

}  // namespace vexo::test
