// Render-graph building and project save + load for 10, 100 and 1,000 clips on four
// tracks. The "per_clip" counter is the time per clip: flat across sizes means linear.
#include "editor/project/project.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace vexo::editor;

// Four tracks (video, audio, video, audio); clip i goes to track i % 4, so half the
// clips are rendered and half are linked sound copies. Every clip after the first of
// its track alternates a cut and a fade; some carry colour, zoom, LUT or text.
void fill(Project& project, int clip_count)
{
    project.tracks.resize(4);
    project.tracks[2].kind = kind_code(TrackKind::Video);
    project.tracks[3].kind = kind_code(TrackKind::Audio);
    project.tracks[3].volume_pct = 80;
    project.clips.clear();
    for (int i = 0; i < clip_count; ++i) {
        ProjectClip clip;
        clip.source = "/clips/replay " + std::to_string(i % 17) + ".mp4";
        clip.label = "Clip " + std::to_string(i);
        clip.track_idx = i % 4;
        clip.t_in = 1.0;
        clip.t_out = 4.5;
        clip.timeline_start = (i / 4) * 3.0;
        clip.link_group = i / 2 + 1;
        clip.transition_in = (i / 4) % 2;
        clip.effects.brightness = i % 3 == 0 ? 0.1 : 0.0;
        clip.effects.ken_burns = i % 7 == 0;
        if (i % 11 == 0)
            clip.effects.lut_path = "/luts/film look's.cube";
        if (i % 25 == 0) {
            clip.kind = kind_code(ClipKind::Text);
            clip.text_overlay.text = "Round " + std::to_string(i) + ": it's on, 100%";
        }
        project.clips.push_back(clip);
    }
}

void per_clip(benchmark::State& state)
{
    state.counters["per_clip"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildFilterGraph(benchmark::State& state)
{
    Project project;
    fill(project, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FilterGraph graph = project.build_filter_graph();
        benchmark::DoNotOptimize(graph);
    }
    per_clip(state);
}
BENCHMARK(BM_BuildFilterGraph)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/bench.vexoproj";
    Project project;
    fill(project, static_cast<int>(state.range(0)));
    Project loaded;
    for (auto _ : state) {
        if (!project.save(file) || !loaded.load(file)) {
            state.SkipWithError("save or load failed");
            break;
        }
    }
    if (loaded.clips.size() != project.clips.size())
        state.SkipWithError("loaded a different number of clips");
    per_clip(state);
}
// Save flushes the file to disk, so wall time is what the user waits for.
BENCHMARK(BM_SaveAndLoad)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
