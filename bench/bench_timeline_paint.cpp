// One full timeline paint into an image, 1920 x 400 viewport, with 10, 100 and 1,000
// clips spread over eight tracks at the widest zoom-out, so every clip is in view (the
// worst case). "Baseline" paints the same viewport with a project of no clips (ruler
// and rows only); a paint must stay well under a 60 Hz frame (about 8 ms for the
// paint's share) for dragging to feel smooth.
#include "editor/project/project.h"
#include "editor/ui/timeline_widget.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace vexo::editor;

constexpr int kTracks = 8;

void fill(Project& project, int clip_count)
{
    project.tracks.assign(kTracks, Track{});
    for (int t = 0; t < kTracks; ++t) {
        project.tracks[size_t(t)].kind = kind_code(t % 2 ? TrackKind::Audio : TrackKind::Video);
        project.tracks[size_t(t)].name = (t % 2 ? "A" : "V") + std::to_string(t / 2 + 1);
    }
    project.clips.clear();
    const int per_track = (clip_count + kTracks - 1) / kTracks;
    // At 5 px/s the 1,830 px of lanes show 366 s: fit each track's clips into that.
    const double length_s = per_track > 0 ? 360.0 / per_track : 1.0;
    for (int i = 0; i < clip_count; ++i) {
        ProjectClip clip;
        clip.source = "/clips/replay " + std::to_string(i) + ".mp4";
        clip.label = i % 3 ? "Clip " + std::to_string(i) : "";
        clip.kind = i % 9 == 0 ? kind_code(ClipKind::Text) : kind_code(ClipKind::Video);
        clip.track_idx = i % kTracks;
        clip.t_in = 0;
        clip.t_out = length_s;
        clip.timeline_start = (i / kTracks) * length_s;
        project.clips.push_back(clip);
    }
}

void paint(benchmark::State& state, int clip_count)
{
    Project project;
    fill(project, clip_count);
    TimelineWidget timeline;
    timeline.setFrameShape(QFrame::NoFrame);
    timeline.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline.resize(1920, 400);
    timeline.show();
    timeline.set_project(&project);
    timeline.set_zoom(5);
    timeline.set_playhead(100);
    timeline.selected_clip = clip_count / 2;
    QImage image(timeline.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        timeline.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["clips"] = clip_count;
}

void BM_TimelinePaintBaseline(benchmark::State& state)
{
    paint(state, 0);
}
BENCHMARK(BM_TimelinePaintBaseline)->Unit(benchmark::kMillisecond);

void BM_TimelinePaint(benchmark::State& state)
{
    paint(state, int(state.range(0)));
}
BENCHMARK(BM_TimelinePaint)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
