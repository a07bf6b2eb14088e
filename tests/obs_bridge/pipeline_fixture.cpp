#include "pipeline_fixture.h"

#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/replay_pipeline.h"

#include <util/base.h>

#include <cstdarg>
#include <cstdio>

namespace fs = std::filesystem;

namespace vexo::test {

namespace {

void capture(int, const char* format, va_list args, void* param)
{
    char buffer[4096];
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
    changed_.notify_all();
}

std::vector<fs::path> ReceivedPaths::wait_for(size_t count, std::chrono::seconds timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return paths_.size() >= count; });
    return paths_;
}

std::vector<fs::path> ReceivedPaths::now()
{
    std::lock_guard lock(mutex_);
    return paths_;
}

void PipelineTest::SetUp()
{
    recordings_ = dir_ / "Videos";
    fs::create_directories(recordings_);
    data_root_ = std::make_unique<ScopedEnv>("LOCALAPPDATA", (dir_ / "appdata").string());
    settings_ = obs_data_create();
    obs_bridge::PluginSettings::apply_defaults(settings_);
    // No ffmpeg run unless a test asks for it.
    obs_data_set_bool(settings_, obs_bridge::keys::kFaststartRemux, false);
    obs_bridge::PluginSettings::instance().set_data(settings_);
    obs_bridge::set_frontend(&frontend_);
    obs_bridge::stop_sampling();
    obs_bridge::take_naming_override();
}

void PipelineTest::TearDown()
{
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
    frontend_.last_replay = source;
    obs_bridge::on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
}

void PipelineTest::add_alias(const std::string& value)
{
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
