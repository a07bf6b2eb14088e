#include "editor/project/filter_graph.h"
#include "editor/project/preview_builder.h"
#include "editor/project/preview_target.h"
#include "editor/project/project.h"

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
    QElapsedTimer clock;
    std::vector<Call> calls;
    RecordingTarget() { clock.start(); }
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
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(statements[i].endsWith(render_statements[i].section(']', 1))) << i;
    for (int i = 4; i < statements.size(); ++i)
        EXPECT_EQ(statements[i], render_statements[i]);
    EXPECT_EQ(mpv.inputs, render.inputs);
    EXPECT_EQ(mpv.video_out, "[vo]");
    EXPECT_EQ(mpv.audio_out, "[ao]");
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
    for (int i = 0; i < 10; ++i) {
        emit project.changed();
        const qint64 now_ms = target.clock.elapsed();
        if (i > 0)
            longest_gap_ms = std::max(longest_gap_ms, now_ms - last_change_ms);
        last_change_ms = now_ms;
        QTest::qWait(50);
    }
    longest_gap_ms = std::max(longest_gap_ms, target.clock.elapsed() - last_change_ms);
    // A machine that stalls for a whole quiet period between two changes
    // rightly builds in between; such a run says nothing about the debounce.
    if (longest_gap_ms >= PreviewBuilder::kDebounceMs * 95 / 100)
        GTEST_SKIP() << "changes were " << longest_gap_ms << " ms apart; machine too busy";
    EXPECT_TRUE(target.calls.empty()) << "built before the burst ended";
    QTest::qWait(PreviewBuilder::kDebounceMs * 3);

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

    // Without a player the result is still announced.
    project.raw_append_clip(video_clip("/a.mp4", 0.0, 2.0, 0.0));
    PreviewBuilder headless(&project, nullptr);
    QSignalSpy headless_rebuilt(&headless, &PreviewBuilder::rebuilt);
    emit project.changed();
    QTest::qWait(PreviewBuilder::kDebounceMs * 3);
    EXPECT_EQ(headless_rebuilt.count(), 1);
}
