/*
 * Checks the preview side of the editor without a real player. It tests split_preview_inputs,
 * compares the libmpv-labelled filter graph with the render graph, and times PreviewBuilder. The
 * builder reacts to Project::changed by waiting kDebounceMs of quiet, builds the graph in a job
 * whose result arrives through the event loop, then calls load_graph or unload on its
 * PreviewTarget and emits rebuilt. RecordingTarget implements PreviewTarget by logging each load
 * with the elapsed time and counting unloads, so the tests can check how often and when the
 * builder acted. The tests use waits of three debounce periods to let each build settle.
 */
#include "editor/project/filter_graph.h"
#include "editor/project/preview_builder.h"
#include "editor/project/preview_target.h"
#include "editor/project/project.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace vexo::editor;

namespace {

struct RecordingTarget : PreviewTarget {
    struct Call {
        std::filesystem::path primary;
        QStringList external_files;
        QString graph;
        qint64 at_ms;
    };
    // The clock starts when the target is built. Each at_ms is measured on it, as are the change
    // times the tests compare against.
    QElapsedTimer clock;
    std::vector<Call> calls;
    int unloads = 0;
    RecordingTarget() { clock.start(); }
    void unload() override { ++unloads; }
    void load_graph(const std::filesystem::path& primary, const QStringList& external_files,
                    const QString& graph) override
    {
        calls.push_back({primary, external_files, graph, clock.elapsed()});
    }
};

ProjectClip video_clip(const char* source, double t_in, double t_out, double start)
{
    ProjectClip clip;
    clip.source = source;
    clip.t_in = t_in;
    clip.t_out = t_out;
    clip.timeline_start = start;
    return clip;
}

}  // namespace

// Only a lowercase "-i" marks a file. Its first value becomes the primary file and the rest are
// external, kept in order and with repeats. Other flags and their values (-ss, -to) are skipped. A
// trailing "-i" with no value, bare names and "-I" add nothing.
TEST(SplitPreviewInputs, TakesFirstFileAsPrimaryAndTheRestAsExternal)
{
    struct Case {
        QStringList inputs;
        std::filesystem::path primary;
        QStringList external;
    };
    const Case cases[] = {
        {{"-ss", "0.000", "-to", "5.000", "-i", "a.mp4", "-ss", "1.000", "-to", "2.000", "-i",
          "b.mp4"},
         "a.mp4",
         {"b.mp4"}},
        {{"-i", "a.mp4", "-i", "b.mp4", "-i", "a.mp4"}, "a.mp4", {"b.mp4", "a.mp4"}},
        {{"-i"}, {}, {}},
        {{}, {}, {}},
        {{"a.mp4", "b.mp4"}, {}, {}},
        {{"-I", "a.mp4", "-i", "b.mp4", "-i"}, "b.mp4", {}},
    };
    for (const auto& c : cases) {
        const PreviewInputs got = split_preview_inputs(c.inputs);
        EXPECT_EQ(got.primary, c.primary) << c.inputs.join(' ').toStdString();
        EXPECT_EQ(got.external_files, c.external) << c.inputs.join(' ').toStdString();
    }
}

// Both clips sit on the first track, while the second track is an audio track. The eight
// statements are one video and one audio chain per clip, followed by four statements shared with
// the render. The preview trims inside the graph: the second clip's 2 s..6 s becomes
// trim=start=2.000:end=6.000, and its brightness of 0.25 is printed as 0.250.
TEST(PreviewGraph, UsesMpvTrackLabelsAndTrimsInsideTheGraph)
{
    std::vector<Track> tracks(2);
    tracks[1].kind = kind_code(TrackKind::Audio);
    ProjectClip second = video_clip("/b.mp4", 2.0, 6.0, 5.0);
    second.effects.brightness = 0.25;
    const std::vector<ProjectClip> clips{video_clip("/a.mp4", 0.0, 5.0, 0.0), second};

    const FilterGraph mpv = make_filter_graph(clips, tracks, 1280, 720, GraphInputs::Mpv);
    const FilterGraph render = make_filter_graph(clips, tracks, 1280, 720);
    const QStringList statements = mpv.filter_complex.split(';');
    ASSERT_EQ(statements.size(), 8);
    EXPECT_TRUE(statements[0].startsWith("[vid1]trim=start=0.000:end=5.000,setpts=PTS-STARTPTS,"));
    EXPECT_TRUE(
        statements[1].startsWith("[aid1]atrim=start=0.000:end=5.000,asetpts=PTS-STARTPTS,"));
    EXPECT_TRUE(statements[2].startsWith(
        "[vid2]trim=start=2.000:end=6.000,setpts=PTS-STARTPTS,eq=brightness=0.250"));
    EXPECT_TRUE(statements[3].startsWith("[aid2]atrim=start=2.000:end=6.000,"));
    EXPECT_FALSE(mpv.filter_complex.contains(":v:0]"));
    EXPECT_EQ(mpv.filter_complex.count("pad=1280:720:"), 2);  // every clip fits the canvas
    EXPECT_FALSE(mpv.filter_complex.contains(":a:0]"));

    // Apart from the inputs, the preview is the render: same chains, joins and outputs.
    const QStringList render_statements = render.filter_complex.split(';');
    ASSERT_EQ(render_statements.size(), statements.size());
    // In the per-clip chains only the input label differs, so everything after the first ']' of
    // the render statement must end the preview statement.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(statements[i].endsWith(render_statements[i].section(']', 1))) << i;
    for (int i = 4; i < statements.size(); ++i)
        EXPECT_EQ(statements[i], render_statements[i]);
    EXPECT_EQ(mpv.inputs, render.inputs);
    EXPECT_EQ(mpv.video_out, "[vo]");
    EXPECT_EQ(mpv.audio_out, "[ao]");
}

// libmpv numbers the tracks of each kind across the primary and the external files.
TEST(PreviewGraph, NumbersTrackLabelsFromEachFilesTrackCounts)
{
    // Each SourceInfo entry holds a duration, then a video track count, then an audio track count,
    // as the expected labels bear out.
    const std::vector<Track> tracks(1);
    const SourceInfo sources{{"/two_sounds.mp4", {5.0, 1, 2}},
                             {"/silent.mp4", {5.0, 1, 0}},
                             {"/two_pictures.mp4", {5.0, 2, 1}}};
    const std::vector<ProjectClip> clips{
        video_clip("/two_sounds.mp4", 0, 1, 0), video_clip("/silent.mp4", 0, 1, 1),
        video_clip("/two_pictures.mp4", 0, 1, 2), video_clip("/never_probed.mp4", 0, 1, 3),
        video_clip("/two_sounds.mp4", 0, 1, 4)};
    // Traced through the graph: two_sounds takes vid1 and aid1-2, silent takes vid2 and generated
    // silence, and two_pictures takes vid3-4 and aid3. The unprobed file takes vid5 and aid4, and
    // the second two_sounds takes vid6 and aid5. Each clip uses its source's first track of each
    // kind.
    const char* const expected[][2] = {
        {"[vid1]", "[aid1]"},
        {"[vid2]", "anullsrc=r=48000:cl=stereo,atrim=duration=1.000,"},
        {"[vid3]", "[aid3]"},
        {"[vid5]", "[aid4]"},  // a source that was never probed counts as one of each
        {"[vid6]", "[aid5]"},
    };

    const QStringList preview =
        make_filter_graph(clips, tracks, 640, 360, GraphInputs::Mpv, sources)
            .filter_complex.split(';');
    const QString render =
        make_filter_graph(clips, tracks, 640, 360, GraphInputs::Ffmpeg, sources).filter_complex;
    // Statements 2n and 2n+1 are clip n's video chain and audio chain.
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(preview[2 * n].startsWith(expected[n][0])) << preview[2 * n].toStdString();
        EXPECT_TRUE(preview[2 * n + 1].startsWith(expected[n][1]))
            << preview[2 * n + 1].toStdString();
    }
    // The render graph also avoids reading sound from the silent source's input and fills that gap
    // with generated silence.
    EXPECT_FALSE(render.contains("[1:a:0]"));
    EXPECT_TRUE(render.contains("anullsrc=r=48000:cl=stereo,atrim=duration=1.000,"));
}

// A project loaded from a file knows nothing of its sources: the preview probes them
// and builds again once it knows a source has no sound.
TEST(PreviewBuilder, ProbesSourcesAndRebuildsWithWhatTheyHold)
{
    vexo::test::TempDir dir;
    vexo::test::ClipSpec spec;
    spec.audio = false;
    const std::filesystem::path silent = dir / "silent.mp4";
    ASSERT_TRUE(vexo::test::make_clip(silent, spec));
    Project project;
    ProjectClip clip = video_clip("", 0, 1, 0);
    clip.source = silent;
    // Assigning clips directly leaves source_info empty.
    project.clips = {clip};
    RecordingTarget target;
    PreviewBuilder builder(&project, &target);

    // The first build may run before the probe has answered, so the test waits up to 20 s for a
    // build whose graph uses anullsrc for the silent source.
    emit project.changed();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !target.calls.empty() && target.calls.back().graph.contains("anullsrc"); },
        20000));
    EXPECT_FALSE(target.calls.back().graph.contains("[aid"));
    ASSERT_EQ(project.source_info.count(silent), 1u);
    EXPECT_EQ(project.source_info.at(silent).audio_tracks, 0);
    EXPECT_EQ(project.source_info.at(silent).video_tracks, 1);
    EXPECT_NEAR(project.source_info.at(silent).duration_s, 2.0, 0.1);
}

TEST(PreviewBuilder, BurstOfChangesBuildsOnceAfterTheQuietPeriod)
{
    Project project;
    project.raw_append_clip(video_clip("/a.mp4", 0.0, 2.0, 0.0));
    RecordingTarget target;
    PreviewBuilder builder(&project, &target);
    QSignalSpy rebuilt(&builder, &PreviewBuilder::rebuilt);

    qint64 last_change_ms = 0;
    qint64 longest_gap_ms = 0;
    // Ten changes arrive 50 ms apart, and each one restarts the quiet period, so nothing may be
    // built until the last change is kDebounceMs old.
    for (int i = 0; i < 10; ++i) {
        emit project.changed();
        const qint64 now_ms = target.clock.elapsed();
        if (i > 0)
            longest_gap_ms = std::max(longest_gap_ms, now_ms - last_change_ms);
        last_change_ms = now_ms;
        QTest::qWait(50);
    }
    // The gap since the final change counts too, because a stall there would also let a build
    // through early.
    longest_gap_ms = std::max(longest_gap_ms, target.clock.elapsed() - last_change_ms);
    // A machine that stalls for a whole quiet period between two changes
    // rightly builds in between; such a run says nothing about the debounce.
    if (longest_gap_ms >= PreviewBuilder::kDebounceMs * 95 / 100)
        GTEST_SKIP() << "changes were " << longest_gap_ms << " ms apart; machine too busy";
    EXPECT_TRUE(target.calls.empty()) << "built before the burst ended";
    QTest::qWait(PreviewBuilder::kDebounceMs * 3);

    // Exactly one build must follow the burst, and the graph emitted with rebuilt must be the one
    // handed to the target.
    ASSERT_EQ(target.calls.size(), 1u);
    ASSERT_EQ(rebuilt.count(), 1);
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(target.calls[0].at_ms - last_change_ms, PreviewBuilder::kDebounceMs * 95 / 100);
    EXPECT_EQ(target.calls[0].primary, "/a.mp4");
    EXPECT_TRUE(target.calls[0].external_files.isEmpty());
    EXPECT_TRUE(target.calls[0].graph.startsWith("[vid1]"));
    EXPECT_EQ(rebuilt[0][0].toString(), target.calls[0].graph);
}

TEST(PreviewBuilder, ChangeBeforeTheJobEndsDropsTheOlderResult)
{
    Project project;
    project.raw_append_clip(video_clip("/old.mp4", 0.0, 2.0, 0.0));
    RecordingTarget target;
    PreviewBuilder builder(&project, &target);

    // The build is started by hand for /old.mp4. The replace then emits changed before that job's
    // result can be delivered, so the old result must be dropped and only the /new.mp4 build may
    // reach the target.
    builder.mark_dirty();
    builder.on_debounce_timeout();  // the job's result arrives only through the event loop
    project.raw_replace_clip(0, video_clip("/new.mp4", 0.0, 2.0, 0.0));  // emits changed

    QTest::qWait(PreviewBuilder::kDebounceMs * 3);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].primary, "/new.mp4");
}

TEST(PreviewBuilder, EmptyProjectTouchesNothing)
{
    Project project;
    RecordingTarget target;
    PreviewBuilder builder(&project, &target);
    QSignalSpy rebuilt(&builder, &PreviewBuilder::rebuilt);
    emit project.changed();
    QTest::qWait(PreviewBuilder::kDebounceMs * 3);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_TRUE(target.calls.empty());
    // An empty project never calls load_graph or unload and never emits rebuilt.
    EXPECT_EQ(target.unloads, 0);  // nothing was shown, so there is nothing to drop

    // Without a player the result is still announced.
    project.raw_append_clip(video_clip("/a.mp4", 0.0, 2.0, 0.0));
    // A builder with a null target still builds and emits rebuilt.
    PreviewBuilder headless(&project, nullptr);
    QSignalSpy headless_rebuilt(&headless, &PreviewBuilder::rebuilt);
    emit project.changed();
    QTest::qWait(PreviewBuilder::kDebounceMs * 3);
    EXPECT_EQ(headless_rebuilt.count(), 1);
}

TEST(PreviewBuilder, EmptyGraphAfterAShownOneEmptiesThePlayer)
{
    Project project;
    project.raw_append_clip(video_clip("/a.mp4", 0.0, 2.0, 0.0));
    RecordingTarget target;
    PreviewBuilder builder(&project, &target);
    const auto settle = [] { QTest::qWait(PreviewBuilder::kDebounceMs * 3); };

    emit project.changed();
    settle();
    ASSERT_EQ(target.calls.size(), 1u);

    // Once a graph has been shown, the next empty result calls unload exactly once. Later empty
    // results call nothing more.
    project.raw_remove_clip(0);
    settle();
    EXPECT_EQ(target.unloads, 1);
    EXPECT_EQ(target.calls.size(), 1u);
    emit project.changed();  // still empty: the player already holds nothing
    settle();
    EXPECT_EQ(target.unloads, 1);

    // An empty result that a new clip overtakes is dropped like any other.
    project.raw_append_clip(video_clip("/a.mp4", 0.0, 2.0, 0.0));
    settle();
    ASSERT_EQ(target.calls.size(), 2u);
    // Removing the clip and firing the timeout starts an empty build. Adding /b.mp4 before that
    // result arrives must discard it, so unloads stays at 1 and only /b.mp4 is loaded.
    project.raw_remove_clip(0);
    builder.on_debounce_timeout();
    project.raw_append_clip(video_clip("/b.mp4", 0.0, 2.0, 0.0));
    settle();
    EXPECT_EQ(target.unloads, 1);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[2].primary, "/b.mp4");
}
