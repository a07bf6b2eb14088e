#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/replay_pipeline.h"
#include "paths/paths.h"
#include "pipeline_fixture.h"
#include "queue/pending_queue.h"
#include "support/media_fixtures.h"

#include <fstream>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::PipelineTest;
using vexo::test::read_file;
using vexo::test::SmallTmpfs;
using vexo::test::write_file;

namespace {

std::vector<fs::path> queued_paths()
{
    std::vector<fs::path> paths;
    for (const auto& clip : vexo::queue::PendingQueue().load())
        paths.push_back(clip.path);
    return paths;
}

}  // namespace

TEST_F(PipelineTest, DefaultSettingsNameTheClipAfterTheMostRecordedProgram)
{
    start_sampling(20);
    frontend_.foreground = "/games/Foo/foo.exe";
    sample_tick();
    sample_tick();
    frontend_.foreground = "/usr/bin/obs";
    sample_tick();

    const fs::path source = saved_replay();
    const fs::path target = process_saved_replay(source);

    EXPECT_EQ(target.parent_path(), recordings_ / "foo");
    EXPECT_TRUE(std::regex_match(target.filename().string(),
                                 std::regex(R"(foo \d\d\.\d\d \d\d-\d\d-\d\d\.mkv)")))
        << target;
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(target), "replay");
}

TEST_F(PipelineTest, FilesEachNameIntoOneSubfolderOfTheRecordingsFolder)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    struct Case {
        const char* scene;
        bool subfolders;
        const char* expected;  // below the recordings folder
    };
    // Scene names come from outside: none may lead the clip out of the folder.
    const Case cases[] = {
        {"Lobby", false, "Lobby.mkv"},
        {"Lobby", true, "Lobby/Lobby.mkv"},
        {"Ranked: EU", true, "Ranked EU/Ranked EU.mkv"},
        {"../../x", true, "....x/....x.mkv"},
        {"..\\..\\Windows", true, "....Windows/....Windows.mkv"},
        {"..", true, "clip/clip.mkv"},
        {"/", true, "clip/clip (1).mkv"},
    };
    for (const Case& c : cases) {
        frontend_.scene = c.scene;
        obs_data_set_bool(settings(), keys::kSaveToFolder, c.subfolders);
        const fs::path target = process_saved_replay(saved_replay());
        EXPECT_EQ(target, recordings_ / c.expected) << c.scene;
        EXPECT_TRUE(fs::exists(target)) << c.scene;
    }
    EXPECT_TRUE(fs::exists(recordings_ / "Ranked EU"));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(PipelineTest, NumbersASecondClipOfTheSameNameAndUsesTheOverrideOnce)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 0);
    frontend_.foreground = "/games/foo.exe";
    frontend_.scene = "Lobby";

    EXPECT_EQ(process_saved_replay(saved_replay("a.mkv")), recordings_ / "foo" / "foo.mkv");
    EXPECT_EQ(process_saved_replay(saved_replay("b.mkv")), recordings_ / "foo" / "foo (1).mkv");

    set_next_naming_override(NamingMode::Scene);
    EXPECT_EQ(process_saved_replay(saved_replay("c.mkv")), recordings_ / "Lobby" / "Lobby.mkv");
    EXPECT_EQ(process_saved_replay(saved_replay("d.mkv")), recordings_ / "foo" / "foo (2).mkv");
}

TEST_F(PipelineTest, KeepsTheSourcePathWhenTheClipCannotBeMoved)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);

    // A file stands where the subfolder should be.
    frontend_.scene = "Blocked";
    write_file(recordings_ / "Blocked", "not a folder");
    fs::path source = saved_replay("a.mkv");
    EXPECT_EQ(process_saved_replay(source), source);
    EXPECT_EQ(read_file(source), "replay");

    // The source vanished before the move.
    frontend_.scene = "Gone";
    EXPECT_EQ(process_saved_replay(recordings_ / "missing.mkv"), recordings_ / "missing.mkv");

    // Every number up to 9999 is taken: nothing is replaced.
    frontend_.scene = "Full";
    const fs::path full = recordings_ / "Full";
    fs::create_directories(full);
    write_file(full / "Full.mkv", "old");
    for (int n = 1; n <= 9999; ++n)
        std::ofstream(full / ("Full (" + std::to_string(n) + ").mkv"));
    source = saved_replay("b.mkv");
    EXPECT_EQ(process_saved_replay(source), source);
    EXPECT_EQ(read_file(full / "Full.mkv"), "old");
    EXPECT_TRUE(fs::exists(source));

    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(PipelineTest, MirrorsTheClipAsAHardLink)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    obs_data_set_bool(settings(), keys::kSaveToFolder, false);
    obs_data_set_bool(settings(), keys::kCreateLinks, true);
    const fs::path mirror = dir_ / "mirror" / "flat";
    obs_data_set_string(settings(), keys::kLinksFolderPath,
                        vexo::paths::path_to_utf8(mirror).c_str());
    frontend_.scene = "Lobby";

    const fs::path first = process_saved_replay(saved_replay("a.mkv"));
    const fs::path second = process_saved_replay(saved_replay("b.mkv"));
    ASSERT_EQ(second, recordings_ / "Lobby (1).mkv");
    EXPECT_TRUE(fs::equivalent(mirror / "Lobby.mkv", first));
    // The mirror numbers its own names: "Lobby.mkv" is taken there too.
    EXPECT_TRUE(fs::equivalent(mirror / "Lobby (1).mkv", second));
    EXPECT_EQ(fs::hard_link_count(first), 2u);

    // An empty mirror folder makes no link and does not fail the clip.
    obs_data_set_string(settings(), keys::kLinksFolderPath, "");
    const fs::path third = process_saved_replay(saved_replay("c.mkv"));
    EXPECT_EQ(third, recordings_ / "Lobby (2).mkv");
    EXPECT_EQ(fs::hard_link_count(third), 1u);
}

TEST_F(PipelineTest, RemuxesAnMp4SoTheIndexComesFirst)
{
    obs_data_set_bool(settings(), keys::kFaststartRemux, true);
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    frontend_.scene = "Lobby";
    const fs::path source = recordings_ / "Replay.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source, {.duration_s = 1.0}));
    using vexo::test::box_index;
    auto boxes = vexo::test::mp4_top_level_boxes(source);
    ASSERT_LT(box_index(boxes, "mdat"), box_index(boxes, "moov"));

    const fs::path target = process_saved_replay(source);
    ASSERT_EQ(target.parent_path(), recordings_ / "Lobby");
    boxes = vexo::test::mp4_top_level_boxes(target);
    ASSERT_GE(box_index(boxes, "moov"), 0);
    EXPECT_LT(box_index(boxes, "moov"), box_index(boxes, "mdat"));
    EXPECT_GT(vexo::test::probe_duration_s(target), 0.5);
}

TEST_F(PipelineTest, SavedReplayEventHandsTheFinalPathToTheConsumer)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    frontend_.scene = "Lobby";
    std::vector<fs::path> received;
    install_replay_hook([&](const fs::path& path) { received.push_back(path); });

    frontend_.last_replay = saved_replay();
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED, nullptr);
    EXPECT_TRUE(received.empty());
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    EXPECT_EQ(received, std::vector<fs::path>{recordings_ / "Lobby" / "Lobby.mkv"});

    // No path from OBS Studio: nothing to hand on.
    frontend_.last_replay.clear();
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    EXPECT_EQ(received.size(), 1u);

    // After shutdown the consumer is gone.
    shutdown();
    frontend_.last_replay = saved_replay("late.mkv");
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    EXPECT_EQ(received.size(), 1u);
}

namespace {
class ThrowingFrontend : public vexo::test::FakeFrontend {
public:
    std::string current_scene_name() override { throw std::runtime_error("scene lookup broke"); }
};
}  // namespace

TEST_F(PipelineTest, AnExceptionKeepsTheSourcePathAndIsLogged)
{
    ThrowingFrontend throwing;
    set_frontend(&throwing);
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    std::vector<fs::path> received;
    install_replay_hook([&](const fs::path& path) { received.push_back(path); });

    throwing.last_replay = saved_replay();
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    EXPECT_EQ(received, std::vector<fs::path>{throwing.last_replay});
    EXPECT_TRUE(log_.contains("[vexo-clips] pipeline error: scene lookup broke"));
}

TEST_F(PipelineTest, EnqueueAddsEachClipOnceAndLogsIt)
{
    const fs::path clip = saved_replay();
    enqueue_saved_replay(clip);
    enqueue_saved_replay(clip);
    EXPECT_EQ(queued_paths(), std::vector<fs::path>{clip});
    EXPECT_TRUE(log_.contains("[vexo-clips-plugin] enqueued: " + vexo::paths::path_to_utf8(clip)));
}

TEST_F(PipelineTest, EnqueueReportsAQueueFileThatCannotBeWritten)
{
    SmallTmpfs volume(64);
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    vexo::test::ScopedEnv root("LOCALAPPDATA", volume.path().string());
    vexo::paths::app_data_dir();
    volume.fill();

    enqueue_saved_replay(saved_replay());
    EXPECT_TRUE(log_.contains("[vexo-clips-plugin] enqueue failed: "));
    EXPECT_FALSE(log_.contains("enqueued:"));
}

TEST_F(PipelineTest, SaveHotkeyActionSetsTheOverrideOnlyWhileTheBufferRuns)
{
    frontend_.active = false;
    EXPECT_FALSE(save_replay_named_by(NamingMode::Scene));
    EXPECT_EQ(frontend_.saves, 0);
    EXPECT_EQ(take_naming_override(), std::nullopt);

    frontend_.active = true;
    EXPECT_TRUE(save_replay_named_by(NamingMode::ActiveApp));
    EXPECT_EQ(frontend_.saves, 1);
    EXPECT_EQ(take_naming_override(), NamingMode::ActiveApp);
    EXPECT_EQ(take_naming_override(), std::nullopt);
}
