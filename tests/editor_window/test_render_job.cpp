// A project render run by RenderJob: with the real ffmpeg on broken projects and a full
// disk, and with stand-ins that hang or fail.
#include "editor/ui/render_job.h"

#include "editor/project/project.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/render_output.h"
#include "media/fake_program.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace vexo::editor;
using vexo::test::TempDir;

namespace {

bool running(pid_t pid)
{
    // Signal 0 sends nothing; kill only reports whether the process exists and may be signalled.
    return ::kill(pid, 0) == 0;
}

// Waits up to a minute for `pid` to end; true when it did.
bool wait_for_end(pid_t pid)
{
    // Polls every 10 ms until the process is gone or the minute has passed.
    const QDeadlineTimer deadline(60000);
    while (running(pid)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// ended stays false when no finished signal came within the wait. ok and reason are copied from
// the signal's two arguments.
struct Outcome {
    bool ended = false;
    bool ok = false;
    QString reason;
};

// Runs one RenderJob to its end with the given stall limit and file calls. finished may already
// have fired inside start(), so the spy is checked before waiting. If 120 s pass without the
// signal, a default Outcome with ended false is returned.
Outcome render(Project& project, const fs::path& target,
               int stall_limit_ms = RenderJob::kDefaultStallLimitMs,
               const RenderFileCalls& calls = platform_render_file_calls())
{
    RenderJob job(target);
    job.set_stall_limit_ms(stall_limit_ms);
    job.set_file_calls(calls);
    QSignalSpy finished(&job, &RenderJob::finished);
    job.start(project);
    if (finished.isEmpty() && !finished.wait(120000))
        return {};
    return {true, finished.at(0).at(0).toBool(), finished.at(0).at(1).toString()};
}

// One source of `seconds` on the first track, at the small canvas of the test clips.
void add_source(Project& project, const fs::path& source, double seconds)
{
    // A later test indexes clips 0 and 1 after this call, so it relies on one source yielding two
    // clips.
    project.add_source_clips(source, seconds, "Open", "Open");
    project.canvas_w = 320;
    project.canvas_h = 240;
}

// The clip starts 10 s into its source, so t_out minus t_in equals length_s. A nonzero
// transition_in overlaps the clip with the one before it, as the length cases show.
ProjectClip video_clip(int track, double start_s, double length_s, int transition = 0,
                       double transition_s = 0.5)
{
    ProjectClip clip;
    clip.track_idx = track;
    clip.timeline_start = start_s;
    clip.t_in = 10;
    clip.t_out = 10 + length_s;
    clip.transition_in = transition;
    clip.transition_dur = transition_s;
    return clip;
}

}  // namespace

TEST(RenderJobTest, RenderLengthIsTheLongestVideoTrack)
{
    ProjectClip text;
    text.kind = kind_code(ClipKind::Text);
    text.t_out = 30;
    // Traced through the cases. The first clip's start counts (1.5 + 2 = 3.5). Later clips follow
    // straight on, whatever their start: 0.5 + 2 + 1 = 3.5 even though one clip starts at 9. A
    // transition overlaps by its length, capped at the shorter clip: 2 + 1 - min(1.5, 1) = 2, and
    // 1 + 3 - min(1.5, 1) = 3. Text clips add nothing.
    const struct {
        const char* what;
        std::vector<ProjectClip> clips;
        double length_s;
    } cases[] = {
        {"nothing", {}, 0},
        {"text only", {text}, 0},
        {"a late clip", {video_clip(0, 1.5, 2)}, 3.5},
        {"cuts ignore later starts", {video_clip(0, 9, 1), video_clip(0, 0.5, 2)}, 3.5},
        {"a transition overlaps", {video_clip(0, 0, 2), video_clip(0, 2, 2, 1)}, 3.5},
        {"by what both clips give", {video_clip(0, 0, 2), video_clip(0, 2, 1, 1, 1.5)}, 2},
        {"the first clip gives less", {video_clip(0, 0, 1), video_clip(0, 1, 3, 2, 1.5)}, 3},
        {"the audio track is no picture", {video_clip(0, 0, 2), video_clip(1, 0, 6)}, 2},
        {"the longest video track", {video_clip(0, 0, 2), video_clip(2, 1, 3)}, 4},
    };
    for (const auto& c : cases) {
        Project project;
        // Every case gets V2 added, so track 2 is a second video track while track 1 holds sound
        // and is ignored (track 2's 1 + 3 = 4 beats track 0's 2).
        project.add_track(kind_code(TrackKind::Video), "V2", "Add Track");
        project.raw_set_clips(c.clips);
        EXPECT_DOUBLE_EQ(project.build_filter_graph().length_s, c.length_s) << c.what;
    }
}

TEST(RenderJobTest, OnlyAWholeRenderReplacesTheTarget)
{
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));  // 2 s

    // Written through a symbolic link: the link stays, the file it leads to is replaced.
    Project good;
    add_source(good, source, 2.0);
    const auto real = vexo::test::write_file(dir / "renders" / "real.mp4", "earlier render");
    fs::create_symlink("renders/real.mp4", dir / "link.mp4");
    // The render goes through link.mp4 into renders/real.mp4. Afterwards the link must remain,
    // real.mp4 must hold the whole 2 s render, and no leftover file may stay in renders.
    Outcome outcome = render(good, dir / "link.mp4");
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.ok) << outcome.reason.toStdString();
    EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
    EXPECT_EQ(vexo::test::probe_stream_types(real), QStringList({"video", "audio"}));
    EXPECT_NEAR(vexo::test::probe_duration_s(real), 2.0, 0.15);
    EXPECT_EQ(vexo::test::file_names(dir / "renders"), std::vector<std::string>{"real.mp4"});

    // A clip trimmed wholly past its source's end: ffmpeg exits 0 with an MP4 that holds
    // no stream.
    Project past;
    add_source(past, source, 2.0);
    // Both clips are moved to 5..6 s of the 2 s source.
    for (int i : {0, 1}) {
        ProjectClip clip = past.clips[i];
        clip.t_in = 5;
        clip.t_out = 6;
        past.raw_replace_clip(i, clip);
    }
    const auto earlier = vexo::test::write_file(dir / "out" / "render.mp4", "earlier render");
    outcome = render(past, earlier);
    ASSERT_TRUE(outcome.ended);
    // The empty MP4 is refused by checking its streams, and both the earlier file and its
    // directory stay exactly as they were.
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.reason.contains("streams instead of a picture and its sound"))
        << outcome.reason.toStdString();
    EXPECT_EQ(vexo::test::read_file(earlier), "earlier render");
    EXPECT_EQ(vexo::test::file_names(dir / "out"), std::vector<std::string>{"render.mp4"});
}

TEST(RenderJobTest, AJobGoneWhileItProbesStartsNothing)
{
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));
    Project project;
    add_source(project, source, 2.0);
    const auto out = dir / "out";
    fs::create_directories(out);
    // An ffprobe that gives no answer while the job lives, as on a stalled share.
    const vexo::test::HeldProgram ffprobe("ffprobe");
    pid_t pid = 0;
    {
        RenderJob job(out / "render.mp4");
        job.start(project);
        // wait_for_held_run gives the pid of the ffprobe that is being held, or 0 if none came.
        pid = ffprobe.wait_for_held_run();
        ASSERT_NE(pid, 0);
    }
    // Destroying the job while its probe is held must end that ffprobe process at once.
    EXPECT_FALSE(running(pid)) << "the stand-in ffprobe " << pid << " outlived its job";

    // A probe left running answers once released; what it answers must start nothing.
    ffprobe.release();
    ASSERT_TRUE(wait_for_end(pid));
    // Drains whatever a late probe answer could still trigger: finished pool tasks, then posted
    // events. Only after that can an empty output directory show that nothing was started.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::is_empty(out));
}

// The other probes of a source (the preview's, and a clip's being opened or imported) end
// with what started them too: their ffprobe is gone once its owner is.
TEST(RenderJobTest, OtherProbesEndWithTheirOwner)
{
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));
    const std::vector<std::pair<const char*, std::function<void(Project&)>>> probes = {
        {"the project's own", [](Project& project) { project.probe_unknown_sources(); }},
        {"a clip's being opened",
         [&](Project& owner) {
             probe_clip_duration_async(source, &owner, [](const ClipProbe&) {});
         }},
    };
    for (const auto& [what, start] : probes) {
        SCOPED_TRACE(what);
        const vexo::test::HeldProgram ffprobe("ffprobe");
        auto project = std::make_unique<Project>();
        add_source(*project, source, 2.0);
        start(*project);
        const pid_t pid = ffprobe.wait_for_held_run();
        ASSERT_NE(pid, 0);
        // Destroying the owner while its ffprobe is held must end that process right away.
        project.reset();
        EXPECT_FALSE(running(pid)) << "the stand-in ffprobe " << pid << " outlived its owner";
        ffprobe.release();
        ASSERT_TRUE(wait_for_end(pid));
    }
}

TEST(RenderJobTest, AnOutputThatBecameASourceDuringTheProbeIsRefused)
{
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));
    const std::string digest = vexo::test::file_digest(source);
    Project project;
    add_source(project, source, 2.0);
    const vexo::test::HeldProgram ffprobe("ffprobe");
    RenderJob job(dir / "render.mp4");
    QSignalSpy finished(&job, &RenderJob::finished);
    job.start(project);
    ASSERT_NE(ffprobe.wait_for_held_run(), 0);

    // Free when chosen, a link to the source by the time the probe answers.
    fs::create_symlink("source.mp4", dir / "render.mp4");
    ffprobe.release();
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    const QString reason = finished.at(0).at(1).toString();
    EXPECT_TRUE(
        reason.endsWith("source.mp4 is a source of this project; rendering over it would "
                        "destroy it. Choose another output file."))
        << reason.toStdString();
    EXPECT_EQ(vexo::test::file_digest(source), digest);
    EXPECT_TRUE(fs::is_symlink(dir / "render.mp4"));
    EXPECT_EQ(vexo::test::file_names(dir.path()),
              (std::vector<std::string>{"render.mp4", "source.mp4"}));
}

TEST(RenderJobTest, AFullDiskNeverReplacesTheEarlierRender)
{
    vexo::test::SmallTmpfs disk(4096);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));  // 2 s
    Project project;
    add_source(project, source, 2.0);
    // A normal render gives the size that each share of free space is scaled by.
    ASSERT_TRUE(render(project, dir / "good.mp4").ok);
    const auto size = fs::file_size(dir / "good.mp4");

    const auto target = vexo::test::write_file(disk.path() / "out.mp4", "earlier render");
    // The disk fills in the media data, in the index, or while the index moves to the
    // front; ffmpeg exits 0 in the latter cases.
    for (const double share : {0.3, 0.8, 0.95, 0.99, 1.0, 1.005, 1.01, 1.02, 1.05}) {
        SCOPED_TRACE(std::to_string(share) + " of the render's size free");
        disk.fill_leaving(static_cast<uint64_t>(share * double(size)));
        const Outcome outcome = render(project, target);
        ASSERT_TRUE(outcome.ended);
        if (outcome.ok) {
            EXPECT_EQ(vexo::test::probe_stream_types(target), QStringList({"video", "audio"}));
            EXPECT_NEAR(vexo::test::probe_duration_s(target), 2.0, 0.15);
            vexo::test::write_file(target, "earlier render");
        } else {
            EXPECT_EQ(vexo::test::read_file(target), "earlier render");
        }
        EXPECT_EQ(vexo::test::file_names(disk.path()),
                  (std::vector<std::string>{"ballast-N", "out.mp4"}));
    }
}

TEST(RenderJobTest, FfmpegWithoutProgressIsStopped)
{
    // Each stand-in starts its output where it was told to, then reports progress its way.
    const std::string begin = "for last; do :; done\nprintf partial > \"${last#file:}\"\n";
    const struct {
        const char* what;
        std::string script;
        const char* reason;
    } cases[] = {
        {"stuck, repeating its last report",
         begin + "while :; do printf 'out_time_us=600065\\ntotal_size=48\\nprogress=continue\\n'; "
                 "/bin/sleep 0.05; done\n",
         "ffmpeg made no progress for 0.3 s and was stopped."},
        {"silent", begin + "echo 'reading input' >&2; exec /bin/sleep 60\n",
         "ffmpeg made no progress for 0.3 s and was stopped.\n\nreading input\n"},
        {"slow but moving, then failing",
         begin + "i=1; while [ $i -le 20 ]; do printf \"out_time_us=${i}00000\\n\"; "
                 "/bin/sleep 0.05; i=$((i+1)); done\necho 'out of luck' >&2\nexit 1\n",
         "out of luck\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto ffmpeg =
            vexo::test::write_file(dir / "bin" / "ffmpeg", "#!/bin/sh\n" + c.script);
        fs::permissions(ffmpeg, fs::perms::owner_all);
        // PATH holds only the script's directory, so the job runs this ffmpeg. The source file is
        // never created.
        vexo::test::ScopedEnv path("PATH", (dir / "bin").string());
        Project project;
        add_source(project, dir / "source.mp4", 2.0);
        const auto target = vexo::test::write_file(dir / "out" / "render.mp4", "earlier render");
        // The moving stand-in pauses 50 ms between reports, well inside its limit.
        const bool moving = std::string(c.what).starts_with("slow");
        // A limit of 1000 ms for the moving script and 300 ms otherwise, which matches the "0.3 s"
        // in the expected messages.
        const Outcome outcome = render(project, target, moving ? 1000 : 300);
        ASSERT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.reason.startsWith(c.reason)) << outcome.reason.toStdString();
        EXPECT_EQ(vexo::test::read_file(target), "earlier render");
        EXPECT_EQ(vexo::test::file_names(dir / "out"), std::vector<std::string>{"render.mp4"});
    }
}

TEST(RenderJobTest, ATargetOpenInAnotherProgramIsRefusedBeforeFfmpegStarts)
{
    TempDir dir;
    const auto ffmpeg = vexo::test::write_file(
        dir / "bin" / "ffmpeg", "#!/bin/sh\n: > '" + (dir / "ffmpeg ran").string() + "'\n");
    fs::permissions(ffmpeg, fs::perms::owner_all);
    vexo::test::ScopedEnv path("PATH", (dir / "bin").string());
    Project project;
    add_source(project, dir / "source.mp4", 2.0);
    const auto target = vexo::test::write_file(dir / "out" / "render.mp4", "earlier render");

    RenderFileCalls calls = platform_render_file_calls();
    // can_replace fails with "device busy". The job must report the target as open in another
    // program and never run ffmpeg, whose only effect would be to create "ffmpeg ran".
    calls.can_replace = [](const fs::path&, std::error_code& ec) {
        ec = std::make_error_code(std::errc::device_or_resource_busy);
        return false;
    };
    const Outcome outcome = render(project, target, RenderJob::kDefaultStallLimitMs, calls);
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, QString::fromStdString(target.string()) +
                                  " is open in another program. Close it there, or choose "
                                  "another output file.");
    EXPECT_FALSE(fs::exists(dir / "ffmpeg ran"));
    EXPECT_EQ(vexo::test::file_names(dir / "out"), std::vector<std::string>{"render.mp4"});
    EXPECT_EQ(vexo::test::read_file(target), "earlier render");
}

// A player that still has the earlier render open keeps the move from replacing it: the new
// render stays, whole, under the name the message gives, and nothing else is replaced.
TEST(RenderJobTest, ARenderThatCannotReplaceItsTargetIsKeptBesideIt)
{
    TempDir dir;
    const auto source = dir / "source.mp4";
    ASSERT_TRUE(vexo::test::make_clip(source));  // 2 s
    Project project;
    add_source(project, source, 2.0);
    const auto busy = std::make_error_code(std::errc::device_or_resource_busy);

    // Moves onto the target always fail. In the first case the job then tries other names, finds
    // "render (2).mp4" taken and lands on "render (3).mp4". In the second case every move fails,
    // so the render stays under its hidden temporary name beside the target.
    const struct {
        const char* what;
        bool free_name_refused;
        QString shown;  // a pattern for the message
    } cases[] = {
        {"under the first free name", false,
         R"(^Rendered -> (render \(3\)\.mp4) \(render\.mp4 is open in another program\)$)"},
        {"under its temporary name when no other move works", true,
         R"(^Rendered -> (\.render\.mp4\.\w+\.mp4), a hidden file beside render\.mp4 )"
         R"(\(render\.mp4 is open in another program\)$)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = dir / c.what;
        const auto target = vexo::test::write_file(out / "render.mp4", "earlier render");
        vexo::test::write_file(out / "render (2).mp4", "someone else's");

        RenderFileCalls calls = platform_render_file_calls();
        const auto real_move = calls.move;
        // Wraps the platform move: it refuses moves onto the target, or every move when
        // free_name_refused is set, and passes all other moves through.
        calls.move = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
            if (to == target || c.free_name_refused) {
                ec = busy;
                return false;
            }
            return real_move(from, to, ec);
        };
        const Outcome outcome = render(project, target, RenderJob::kDefaultStallLimitMs, calls);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.ok);
        const QRegularExpressionMatch shown = QRegularExpression(c.shown).match(outcome.reason);
        ASSERT_TRUE(shown.hasMatch()) << outcome.reason.toStdString();
        // The name captured from the message must be the file that holds the whole 2 s render. The
        // target and the other person's file stay unchanged, and nothing else is left in the
        // directory.
        const fs::path kept = out / shown.captured(1).toStdString();

        EXPECT_EQ(vexo::test::probe_stream_types(kept), QStringList({"video", "audio"}));
        EXPECT_NEAR(vexo::test::probe_duration_s(kept), 2.0, 0.15);
        EXPECT_EQ(vexo::test::read_file(target), "earlier render");
        EXPECT_EQ(vexo::test::read_file(out / "render (2).mp4"), "someone else's");
        std::vector<std::string> expected = {"render (2).mp4", "render.mp4",
                                             kept.filename().string()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(vexo::test::file_names(out), expected);
    }
}
