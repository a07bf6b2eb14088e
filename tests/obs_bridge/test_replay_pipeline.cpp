/*
 * Tests the replay pipeline end to end through the PipelineTest fixture. A saved replay under
 * recordings_ is named from the settings (template, naming mode, subfolder), moved there, and may
 * be hard-linked into a mirror folder or re-muxed so its index comes first. The fixture's
 * settings(), frontend_ fake, log_ and received_ supply the inputs and collect what comes out.
 * process_saved_replay runs the work inline, while install_hook with report_saved or
 * on_replay_saved drives the event path on a worker. The last tests stop that path with shutdown
 * and check what lands in the pending queue, what is moved back, and what is logged when file work
 * outlasts shutdown's bounds.
 */
#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/replay_pipeline.h"
#include "paths/paths.h"
#include "pipeline_fixture.h"
#include "queue/pending_queue.h"
#include "media/fake_program.h"
#include "media/mp4_builder.h"
#include "support/media_fixtures.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::PipelineTest;
using vexo::test::read_file;
using vexo::test::SmallTmpfs;
using vexo::test::write_file;

namespace {

// Lists the path of each clip the pending queue holds, in the order load returns them, so tests
// can compare queue contents as plain path vectors.
std::vector<fs::path> queued_paths()
{
    std::vector<fs::path> paths;
    for (const auto& clip : vexo::queue::PendingQueue().load())
        paths.push_back(clip.path);
    return paths;
}

}  // namespace

// In the default naming mode the sampled foreground programs are counted: foo.exe is seen on two
// ticks and obs on one, so the clip is named foo, filed under a foo subfolder and given the
// default template's date and time suffix.
TEST_F(PipelineTest, DefaultSettingsNameTheClipAfterTheMostRecordedProgram)
{
    start_sampling(20);
    frontend_.foreground = "/games/Foo/foo.exe";
    sample_tick();
    sample_tick();
    frontend_.foreground = "/usr/bin/obs";
    sample_tick();

    // The target must hold the replay's bytes and the source must be gone, which shows the clip
    // was moved and not copied.
    const fs::path source = saved_replay();
    const fs::path target = process_saved_replay(source);

    EXPECT_EQ(target.parent_path(), recordings_ / "foo");
    EXPECT_TRUE(std::regex_match(target.filename().string(),
                                 std::regex(R"(foo \d\d\.\d\d \d\d-\d\d-\d\d\.mkv)")))
        << target;
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(target), "replay");
}

// Mode 2 names the clip after frontend_.scene. Each case turns a hostile scene name into a name
// that stays inside recordings_: separators and colons are dropped, and a name left with nothing
// usable falls back to clip. The last case becomes "clip (1)" only because the previous case
// already made clip/clip.mkv.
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
    // The sanitised folder exists, and "../../x" did not escape to a sibling of the recordings
    // folder.
    EXPECT_TRUE(fs::exists(recordings_ / "Ranked EU"));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// Mode 0 names clips after the foreground program. A second clip with the same target is numbered
// "(1)". The Scene override applies to the next clip only, and the clip after it resumes the
// program name at "(2)" because foo.mkv and "foo (1).mkv" are already taken.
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
    // Rebuilds the exact log line for a failed move, including the system's message for the given
    // error, so each failure's reason is checked and not just its presence.
    const auto logged_move_failure = [&](const fs::path& from, const fs::path& to, std::errc why) {
        using vexo::paths::path_to_utf8;
        return log_.contains("[vexo-clips] could not move " + path_to_utf8(from) + " to " +
                             path_to_utf8(to) + ": " + std::make_error_code(why).message());
    };

    // A file stands where the subfolder should be.
    frontend_.scene = "Blocked";
    // A regular file named Blocked makes creating the subfolder fail with not_a_directory. The
    // pipeline returns the untouched source, so callers still hold a path that exists.
    write_file(recordings_ / "Blocked", "not a folder");
    fs::path source = saved_replay("a.mkv");
    EXPECT_EQ(process_saved_replay(source), source);
    EXPECT_EQ(read_file(source), "replay");
    EXPECT_TRUE(logged_move_failure(source, recordings_ / "Blocked" / "Blocked.mkv",
                                    std::errc::not_a_directory));

    // The source vanished before the move.
    frontend_.scene = "Gone";
    // This source never existed, so the move fails with no_such_file_or_directory and the
    // nonexistent path is returned unchanged.
    EXPECT_EQ(process_saved_replay(recordings_ / "missing.mkv"), recordings_ / "missing.mkv");
    EXPECT_TRUE(logged_move_failure(recordings_ / "missing.mkv", recordings_ / "Gone" / "Gone.mkv",
                                    std::errc::no_such_file_or_directory));

    // Every number up to 9999 is taken: nothing is replaced.
    frontend_.scene = "Full";
    const fs::path full = recordings_ / "Full";
    fs::create_directories(full);
    write_file(full / "Full.mkv", "old");
    // Together with Full.mkv this takes every name from the unnumbered one through "(9999)", so
    // the pipeline finds no free name and keeps the source instead of overwriting.
    for (int n = 1; n <= 9999; ++n)
        std::ofstream(full / ("Full (" + std::to_string(n) + ").mkv"));
    source = saved_replay("b.mkv");
    EXPECT_EQ(process_saved_replay(source), source);
    EXPECT_EQ(read_file(full / "Full.mkv"), "old");
    EXPECT_TRUE(fs::exists(source));

    // No move was tried for the last one, so nothing more is logged.
    EXPECT_EQ(log_.lines.size(), 2u);
}

// With kSaveToFolder off, clips stay directly in recordings_. kCreateLinks with a links folder
// adds a hard link in the mirror. The mirror path lies two levels below dir_, and the link checks
// show it gets created.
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
    // Two links: the name in recordings_ and the one in the mirror.
    EXPECT_EQ(fs::hard_link_count(first), 2u);

    // An empty mirror folder makes no link and does not fail the clip.
    obs_data_set_string(settings(), keys::kLinksFolderPath, "");
    const fs::path third = process_saved_replay(saved_replay("c.mkv"));
    EXPECT_EQ(third, recordings_ / "Lobby (2).mkv");
    // A count of one shows no mirror link was made for this clip.
    EXPECT_EQ(fs::hard_link_count(third), 1u);
}

// make_clip writes an MP4 whose mdat comes before moov. That order is asserted first, so the later
// check proves the remux reordered the boxes. The probe then confirms the rewritten one-second
// clip still plays for over half a second.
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
    // Registers the event callback. A REPLAY_BUFFER_STARTED event must hand nothing on even though
    // last_replay is set.
    install_hook();

    frontend_.last_replay = saved_replay();
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED, nullptr);
    // No path from OBS Studio: nothing to hand on.
    report_saved({});
    report_saved(saved_replay());
    // wait_for(1) blocks until one path arrives. Only the real save reached the consumer, under
    // its final name.
    EXPECT_EQ(received_.wait_for(1), std::vector<fs::path>{recordings_ / "Lobby" / "Lobby.mkv"});

    // After shutdown the consumer is gone.
    shutdown();
    report_saved(saved_replay("late.mkv"));
    // now() reads without waiting, and the count is still one because the report after shutdown
    // was dropped.
    EXPECT_EQ(received_.now().size(), 1u);
}

// A clip that cannot be queued is logged with the queue file and the system's reason.
TEST_F(PipelineTest, AnEnqueueThatCannotBeWrittenSaysWhy)
{
    // The queue file of a default PendingQueue, whose folder is made read-only below.
    const fs::path queue_file = vexo::queue::PendingQueue().file;
    const fs::path first = write_file(dir_ / "first.mkv", "replay");
    enqueue_saved_replay(first);
    // The first enqueue succeeds, so the final check can show the failed write left the existing
    // entry intact.
    ASSERT_EQ(queued_paths(), std::vector<fs::path>{first});
    // File permissions do not stop root: the folder is mounted read-only over itself.
    const vexo::test::ScopedReadOnlyFolder read_only(queue_file.parent_path());
    if (!read_only.ok())
        GTEST_SKIP() << "mounting is not allowed here (needs root)";

    enqueue_saved_replay(write_file(dir_ / "second.mkv", "replay"));
    EXPECT_TRUE(log_.contains("[vexo-clips-plugin] enqueue failed: could not write " +
                              vexo::paths::path_to_utf8(queue_file) +
                              ": its lock file cannot be opened: Read-only file system"));
    // The queue still lists only the first clip: the failed enqueue did not change the file.
    EXPECT_EQ(queued_paths(), std::vector<fs::path>{first});
}

namespace {
// A frontend whose scene lookup throws, used to drive the pipeline's exception path while a clip
// is being named.
class ThrowingFrontend : public vexo::test::FakeFrontend {
public:
    std::string current_scene_name() override { throw std::runtime_error("scene lookup broke"); }
};
}  // namespace

TEST_F(PipelineTest, AnExceptionKeepsTheSourcePathAndIsLogged)
{
    ThrowingFrontend throwing;
    set_frontend(&throwing);
    // Mode 2 needs the scene name, so the throw happens during naming, before any move.
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    install_hook();

    throwing.last_replay = saved_replay();
    // The SAVED event reads the path from the frontend's last_replay, which is set just before.
    on_replay_saved(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, nullptr);
    // Despite the exception, the consumer still gets the unmoved source path.
    EXPECT_EQ(received_.wait_for(1), std::vector<fs::path>{throwing.last_replay});
    EXPECT_TRUE(log_.contains("[vexo-clips] pipeline error: scene lookup broke"));
}

namespace {

// An MP4 the in-process relocation leaves to ffmpeg.
fs::path fragmented_clip(const fs::path& path)
{
    vexo::test::ClipSpec spec;
    spec.duration_s = 1.0;
    // These flags make ffmpeg write a fragmented file with an empty moov up front. An empty path
    // is returned when make_clip fails, so callers can assert on empty().
    spec.output_args = {"-movflags", "frag_keyframe+empty_moov"};
    return vexo::test::make_clip(path, spec) ? path : fs::path();
}

bool index_first(const fs::path& path)
{
    const auto boxes = vexo::test::mp4_top_level_boxes(path);
    const auto moov = vexo::test::box_index(boxes, "moov");
    // The moov >= 0 test rejects a file with no moov box. Otherwise moov must come before mdat.
    return moov >= 0 && moov < vexo::test::box_index(boxes, "mdat");
}

// ffmpeg on PATH, held back until `gate` exists (at most 20 s).
vexo::test::FakeProgram gated_ffmpeg(const fs::path& gate)
{
    // The script resets PATH so its exec reaches the real ffmpeg and not itself. It polls every
    // 0.02 s for up to 1000 rounds, which is the 20 s cap.
    return vexo::test::FakeProgram(
        "ffmpeg", "PATH=/usr/bin:/bin\nfor i in $(seq 1000); do [ -e '" + gate.string() +
                      "' ] && break; sleep 0.02; done\nexec ffmpeg \"$@\"\n");
}

// Clips named "Lobby" after the scene, re-muxed for fast start.
class RemuxingPipelineTest : public PipelineTest {
protected:
    // Sets the naming, template and remux options these tests share, with "Lobby" as the scene.
    void remux_clips_named_lobby()
    {
        obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
        obs_data_set_int(settings(), keys::kNamingMode, 2);
        obs_data_set_bool(settings(), keys::kFaststartRemux, true);
        frontend_.scene = "Lobby";
    }
};

}  // namespace

// The first clip is fragmented, so its remux goes through the gated ffmpeg and blocks. The other
// two are ordinary clips. Nothing is received and the second source is still in place while the
// gate is shut, which shows that events return at once and that clips are handled strictly in save
// order.
TEST_F(RemuxingPipelineTest, SavedReplayEventReturnsBeforeTheFileWorkAndKeepsTheSaveOrder)
{
    remux_clips_named_lobby();
    const fs::path first = fragmented_clip(recordings_ / "Replay 1.mp4");
    const fs::path second = recordings_ / "Replay 2.mp4";
    const fs::path third = recordings_ / "Replay 3.mp4";
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(vexo::test::make_clip(second, {.duration_s = 1.0}));
    ASSERT_TRUE(vexo::test::make_clip(third, {.duration_s = 1.0}));
    const fs::path gate = dir_ / "gate";
    const auto ffmpeg = gated_ffmpeg(gate);
    install_hook();

    // The first clip's re-mux waits for the gate, which opens only after all
    // three events returned.
    report_saved(first);
    report_saved(second);
    report_saved(third);
    EXPECT_TRUE(received_.now().empty());
    EXPECT_TRUE(fs::exists(second)) << "a later replay was moved before an earlier one";
    write_file(gate, "");

    const fs::path folder = recordings_ / "Lobby";
    const std::vector<fs::path> expected{folder / "Lobby.mp4", folder / "Lobby (1).mp4",
                                         folder / "Lobby (2).mp4"};
    // Once the gate opens, the three arrive in save order, numbered from the unnumbered name
    // through "(2)".
    ASSERT_EQ(received_.wait_for(3), expected);
    for (const fs::path& clip : expected)
        EXPECT_TRUE(index_first(clip)) << clip;
}

TEST_F(RemuxingPipelineTest, UnloadCutsAHangingRemuxShortAndKeepsTheNamedClip)
{
    remux_clips_named_lobby();
    const fs::path started = dir_ / "started";
    // Each road, caught under way: the stop must reach it there.
    const struct {
        const char* scene;
        // Builds the source clip for this road; returns false on failure.
        std::function<bool(const fs::path&)> make;
        fs::path busy_in;  // where a file shows the re-mux under way
        std::string busy_name_end;
    } cases[] = {
        {"Fragmented", [](const fs::path& p) { return !fragmented_clip(p).empty(); }, dir_.path(),
         "started"},
        // Rewritten in process: 1 GB copies for long enough to be caught mid-copy.
        {"IndexLast",
         [](const fs::path& p) {
             // 1 << 30 is 1073741824 bytes, large enough that the in-process rewrite is still
             // copying when shutdown comes.
             vexo::test::mp4::write_clip_with_index_last(p, uint64_t{1} << 30);
             return true;
         },
         recordings_ / "IndexLast", ".faststart.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        frontend_.scene = c.scene;
        const fs::path source = recordings_ / "Replay.mp4";
        ASSERT_TRUE(c.make(source));
        const std::string before = vexo::test::file_digest(source);
        // This ffmpeg marks that it started, then sleeps for 600 s, so only the stop can end it.
        const vexo::test::FakeProgram ffmpeg(
            "ffmpeg", "PATH=/usr/bin:/bin\n: > '" + started.string() + "'\nexec sleep 600\n");
        install_hook();
        // received_ accumulates across cases, so this case's paths are compared from this index
        // on.
        const size_t received = received_.now().size();

        report_saved(source);
        report_saved(saved_replay("Replay 2.mkv"));
        // Waits until a file whose name ends with busy_name_end appears in busy_in, proving the
        // remux is under way. An empty result means it never did.
        ASSERT_FALSE(vexo::test::wait_for_file(c.busy_in, c.busy_name_end).empty());
        // Bounds of 20 ms and 60 s, the same argument order later named drain and after_stop.
        shutdown(std::chrono::milliseconds(20), std::chrono::seconds(60));

        // The clip stays as it was moved; it and the replay behind it are still handed on.
        const fs::path folder = recordings_ / c.scene;
        const fs::path clip = folder / (std::string(c.scene) + ".mp4");
        const auto paths = received_.now();
        EXPECT_EQ(std::vector<fs::path>(paths.begin() + received, paths.end()),
                  (std::vector<fs::path>{clip, folder / (std::string(c.scene) + ".mkv")}));
        // The digest matches the source, so the interrupted remux left the moved clip exactly as
        // saved.
        EXPECT_EQ(vexo::test::file_digest(clip), before);
        // Only the two clips remain in the folder: no temporary file is left behind.
        EXPECT_EQ(vexo::test::file_names(folder),
                  (std::vector<std::string>{std::string(c.scene) + ".mkv",
                                            std::string(c.scene) + ".mp4"}));
        const std::string left_as_it_was = vexo::paths::path_to_utf8(clip) + " as it was: ";
        EXPECT_TRUE(std::any_of(log_.lines.begin(), log_.lines.end(), [&](const std::string& line) {
            return line.find(left_as_it_was) != std::string::npos && line.ends_with("stopped");
        }));
        // The stop was reached within the bounds, so nothing was left running.
        EXPECT_FALSE(log_.contains("still being processed"));
    }
}

// The BlockingStep holds the file work after the first clip is moved, and the second replay waits
// behind it. Shutdown's 20 ms bounds run out, so the moved first clip and the unmoved second
// replay are queued instead.
TEST_F(PipelineTest, UnloadQueuesTheReplaysWhoseFileWorkOutlastsItsBounds)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    frontend_.scene = "Lobby";
    vexo::test::BlockingStep slow;
    // enqueue_saved_replay is the consumer, so each handed-on path lands in the pending queue.
    install_replay_hook(enqueue_saved_replay, slow.step());

    // The first is moved and then held in the file work; the second waits behind it.
    report_saved(saved_replay("Replay 1.mkv"));
    const fs::path second = saved_replay("Replay 2.mkv");
    report_saved(second);
    ASSERT_TRUE(slow.wait_until_entered());
    shutdown(std::chrono::milliseconds(20), std::chrono::milliseconds(20));

    const std::vector<fs::path> queued{recordings_ / "Lobby" / "Lobby.mkv", second};
    EXPECT_EQ(queued_paths(), queued);
    EXPECT_TRUE(log_.contains("still being processed"));

    // The worker left behind ends without moving the second replay or queueing again.
    slow.release();
    ASSERT_TRUE(slow.wait_until_dropped());
    // The step ran only for the first clip: the abandoned worker did not go on to the second.
    EXPECT_EQ(slow.runs(), 1);
    EXPECT_EQ(queued_paths(), queued);
    // Only the Lobby folder and the unmoved second replay remain in recordings_.
    EXPECT_EQ(vexo::test::file_names(recordings_),
              (std::vector<std::string>{"Lobby", "Replay 2.mkv"}));
}

// In both cases the move is held past unload's bounds. Unload must still return promptly and hand
// on the replay under the name it had before the move. When the move later ends, the clip goes
// back to that name, unless another file now stands there.
TEST_F(PipelineTest, UnloadDoesNotWaitForAMoveAndQueuesTheReplayUnderTheNameItStillHas)
{
    obs_data_set_string(settings(), keys::kFilenameTemplate, "%NAME");
    obs_data_set_int(settings(), keys::kNamingMode, 2);
    std::vector<fs::path> handed_on;
    for (const bool name_taken : {false, true}) {
        SCOPED_TRACE(name_taken ? "another file took the old name" : "the old name stays free");
        frontend_.scene = name_taken ? "Taken" : "Lobby";
        // A move that copies to another drive, held past unload's bounds; when it ends, another
        // program may already have put a file of its own under the name the clip left.
        vexo::test::BlockingStep slow_move;
        auto moves = std::make_shared<std::atomic<int>>(0);
        install_replay_hook(
            [this](const fs::path& path) {
                received_(path);
                enqueue_saved_replay(path);
            },
            finish_moved_clip,
            [move = slow_move.move(), moves, name_taken](const fs::path& from, const fs::path& to,
                                                         std::error_code& ec,
                                                         std::stop_token stop) {
                const bool moved = move(from, to, ec, std::move(stop));
                // The counter limits the stray file to the first call, the move out of the source.
                // It is written only if that move succeeded and this is the taken-name case.
                if (++*moves == 1 && moved && name_taken)
                    write_file(from, "someone else's");
                return moved;
            });
        const fs::path source = saved_replay(name_taken ? "Replay 2.mkv" : "Replay 1.mkv");
        report_saved(source);
        ASSERT_TRUE(slow_move.wait_until_entered());

        const std::chrono::milliseconds drain{50}, after_stop{50};
        auto unload = std::async(std::launch::async, [&] { shutdown(drain, after_stop); });
        // Unload must finish within its two bounds plus 3 s, so 50 + 50 ms + 3 s = 3.1 s.
        const bool returned = unload.wait_for(drain + after_stop + std::chrono::seconds(3)) ==
                              std::future_status::ready;
        // The move is released even if unload is stuck, so that unload.wait() cannot hang.
        slow_move.release();  // an unload that waits for the move ends with it
        unload.wait();
        EXPECT_TRUE(returned) << "unload waited for the move";

        // Until the move ends the file is where OBS Studio left it: it goes on under that name.
        handed_on.push_back(source);
        EXPECT_EQ(received_.now(), handed_on);
        EXPECT_EQ(queued_paths(), handed_on);

        // The move ending after unload neither loses the clip nor hands it on again: it is put
        // back under the queued name, but never over another file.
        ASSERT_TRUE(slow_move.wait_until_dropped());
        // Where the held move put the clip: the scene's folder, under the scene's name.
        const fs::path moved = recordings_ / frontend_.scene / (frontend_.scene + ".mkv");
        if (name_taken) {
            // The stray file keeps the old name. The clip stays at its moved path and the failed
            // move back is logged.
            EXPECT_EQ(read_file(source), "someone else's");
            EXPECT_EQ(read_file(moved), "replay");
            EXPECT_TRUE(log_.contains("could not move " + vexo::paths::path_to_utf8(moved) +
                                      " to " + vexo::paths::path_to_utf8(source)));
        } else {
            EXPECT_EQ(read_file(source), "replay");
            // The clip was moved back under the queued name, leaving the scene folder empty.
            EXPECT_TRUE(vexo::test::file_names(moved.parent_path()).empty());
        }
        EXPECT_EQ(received_.now(), handed_on);
        EXPECT_EQ(queued_paths(), handed_on);
    }
}
