/*
 * Test support for the replay pipeline. LogCapture diverts libobs log lines into a vector for the
 * life of the object, and ReceivedPaths gathers the final paths handed over on the worker thread
 * and lets a test wait for them. BlockingStep hands out step and move functors that all share one
 * State; each call counts a run and then blocks until release(), and a Share tied to the functor's
 * lifetime marks when the pipeline has let go of it. PipelineTest points the pipeline at a
 * temporary recordings folder, data root, settings object and fake frontend, and TearDown shuts
 * the pipeline down before unhooking them.
 */
#include "pipeline_fixture.h"

#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/replay_pipeline.h"

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace vexo::test {

namespace {

void capture(int, const char* format, va_list args, void* param)
{
    char buffer[4096];
    // Lines longer than the buffer are cut off by vsnprintf; `param` is the LogCapture registered
    // below.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    static_cast<LogCapture*>(param)->lines.emplace_back(buffer);
}

}  // namespace

LogCapture::LogCapture()
{
    base_set_log_handler(capture, this);
}

LogCapture::~LogCapture()
{
    base_set_log_handler(nullptr, nullptr);
}

bool LogCapture::contains(const std::string& text) const
{
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void ReceivedPaths::operator()(const fs::path& path)
{
    {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }
    // Notifies after the lock is released, so woken waiters do not block on it at once.
    changed_.notify_all();
}

std::vector<fs::path> ReceivedPaths::wait_for(size_t count, std::chrono::seconds timeout)
{
    std::unique_lock lock(mutex_);
    // Returns whatever has arrived once the timeout ends, even if it is fewer than `count`; the
    // caller checks the size.
    changed_.wait_for(lock, timeout, [&] { return paths_.size() >= count; });
    return paths_;
}

std::vector<fs::path> ReceivedPaths::now()
{
    std::lock_guard lock(mutex_);
    return paths_;
}

// `runs` counts holds entered, `released` opens every hold, now and later, and `dropped` is set
// once a Share is destroyed.
struct BlockingStep::State {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    bool released = false;
    bool dropped = false;

    template <class Predicate>
    bool wait(Predicate done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), done);
    }
    // Applies the change under the lock and then wakes every waiter, so each predicate is
    // rechecked.
    void update(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    // One run: counted, then held until released.
    void hold();
};

// Held by every copy of the step; the last copy to go tells the state.
struct BlockingStep::Share {
    // One Share per step() or move() call. The functor's copies share it, so ~Share runs only when
    // the last copy is gone. `dropped` is a single flag, so a second Share from the same object
    // would make it fire early.
    explicit Share(std::shared_ptr<State> s) : state(std::move(s)) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share()
    {
        state->update([&] { state->dropped = true; });
    }
    std::shared_ptr<State> state;
};

BlockingStep::BlockingStep() : state_(std::make_shared<State>()) {}

void BlockingStep::State::hold()
{
    // `runs` is counted before blocking, so wait_until_entered can see a run that is still held.
    update([&] { ++runs; });
    wait([&] { return released; });
}

obs_bridge::MovedClipStep BlockingStep::step()
{
    auto share = std::make_shared<Share>(state_);
    // The stop_token is ignored, so the hold lasts through a stop request.
    return [share](const obs_bridge::ReplayRequest&, const fs::path&, std::stop_token) {
        share->state->hold();
    };
}

obs_bridge::ClipMove BlockingStep::move()
{
    auto share = std::make_shared<Share>(state_);
    return [share](const fs::path& from, const fs::path& to, std::error_code& ec,
                   std::stop_token stop) {
        share->state->hold();
        // After release, this performs the real move, passing on `ec` and the stop token.
        return obs_bridge::move_saved_replay(from, to, ec, std::move(stop));
    };
}

bool BlockingStep::wait_until_entered()
{
    return state_->wait([&] { return state_->runs > 0; });
}

void BlockingStep::release()
{
    state_->update([&] { state_->released = true; });
}

bool BlockingStep::wait_until_dropped()
{
    return state_->wait([&] { return state_->dropped; });
}

int BlockingStep::runs()
{
    std::lock_guard lock(state_->mutex);
    return state_->runs;
}

void PipelineTest::SetUp()
{
    recordings_ = dir_ / "Videos";
    fs::create_directories(recordings_);
    // Redirects LOCALAPPDATA into the temp folder for this test; the previous value returns when
    // data_root_ is destroyed.
    data_root_ = std::make_unique<ScopedEnv>("LOCALAPPDATA", (dir_ / "appdata").string());
    settings_ = obs_data_create();
    obs_bridge::PluginSettings::apply_defaults(settings_);
    // No ffmpeg run unless a test asks for it.
    obs_data_set_bool(settings_, obs_bridge::keys::kFaststartRemux, false);
    obs_bridge::PluginSettings::instance().set_data(settings_);
    obs_bridge::set_frontend(&frontend_);
    // Clears sampling and any naming override that an earlier test may have left set.
    obs_bridge::stop_sampling();
    obs_bridge::take_naming_override();
}

void PipelineTest::TearDown()
{
    // Shuts down while the frontend and settings are still installed, then unhooks them, and
    // releases the settings only after the singleton no longer points at them.
    obs_bridge::shutdown();
    obs_bridge::set_frontend(nullptr);
    obs_bridge::PluginSettings::instance().set_data(nullptr);
    obs_data_release(settings_);
}

fs::path PipelineTest::saved_replay(const std::string& name)
{
    return write_file(recordings_ / name, "replay");
}

void PipelineTest::install_hook()
{
    obs_bridge::install_replay_hook([this](const fs::path& path) { received_(path); });
}

void PipelineTest::report_saved(const fs::path& source)
{
    // Set first so the frontend returns this path when the saved event is handled.
    frontend_.last_replay = source;
    obs_bridge::on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
}

void PipelineTest::add_alias(const std::string& value)
{
    // Either branch leaves one reference held here, the found array or the new one, and it is
    // released at the end; the item is released after being pushed because the array keeps its own
    // reference.
    obs_data_array_t* list = obs_data_get_array(settings_, obs_bridge::keys::kAliasesList);
    if (!list) {
        list = obs_data_array_create();
        obs_data_set_array(settings_, obs_bridge::keys::kAliasesList, list);
    }
    obs_data_t* item = obs_data_create();
    obs_data_set_string(item, "value", value.c_str());
    obs_data_array_push_back(list, item);
    obs_data_release(item);
    obs_data_array_release(list);
}

}  // namespace vexo::test
