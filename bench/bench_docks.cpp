// The editor's docks in a 1,000-clip project on eight tracks: selecting a clip (the
// inspector builds its panel), and one clip edit with the project bin or the audio
// mixer attached (each rebuilds on both of the edit's `changed` signals). Each includes
// the layout, painting and deletions that follow it. "Baseline" is the same edit with
// nothing attached; the aim for each dock is under a 16 ms frame.
#include "bench/ratio_reporter.h"
#include "editor/project/project.h"
#include "editor/ui/audio_mixer_dock.h"
#include "editor/ui/inspector_dock.h"
#include "editor/ui/project_bin_dock.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <iomanip>
#include <iostream>
#include <string>

namespace {

using namespace vexo::editor;

constexpr int kClips = 1000;
constexpr int kTracks = 8;
constexpr double kFrameMs = 16.0;

void fill(Project& project)
{
    project.undo_stack->setUndoLimit(1000);  // the runs make many thousands of edits
    project.tracks.assign(kTracks, Track{});
    for (int t = 0; t < kTracks; ++t) {
        Track& track = project.tracks[size_t(t)];
        track.kind = kind_code(t % 2 ? TrackKind::Audio : TrackKind::Video);
        track.name = (t % 2 ? "A" : "V") + std::to_string(t / 2 + 1);
    }
    for (int i = 0; i < kClips; ++i) {
        ProjectClip clip;
        clip.kind = i % 9 == 0 ? kind_code(ClipKind::Text) : kind_code(ClipKind::Video);
        if (clip.kind == kind_code(ClipKind::Video))
            clip.source = "/clips/replay " + std::to_string(i) + ".mp4";
        clip.label = "Clip " + std::to_string(i);
        clip.text_overlay.text = "Title " + std::to_string(i);
        clip.track_idx = i % kTracks;
        clip.t_out = 4.0;
        clip.timeline_start = (i / kTracks) * 4.0;
        clip.link_group = i % 2 ? i / 2 + 1 : 0;
        project.clips.push_back(clip);
    }
}

// Layout, painting and the deletions the docks scheduled.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One undoable edit of a clip in the middle of the project (two `changed` signals).
void edit(Project& project, int n)
{
    ProjectClip clip = project.clips[kClips / 2];
    clip.transform.opacity = n % 2 ? 0.5 : 1.0;
    project.replace_clip(kClips / 2, clip, "Edit Opacity");
}

void BM_EditBaseline(benchmark::State& state)
{
    Project project;
    fill(project);
    int n = 0;
    for (auto _ : state) {
        edit(project, ++n);
        settle();
    }
}
BENCHMARK(BM_EditBaseline)->Unit(benchmark::kMillisecond);

void BM_InspectorSelectClip(benchmark::State& state)
{
    Project project;
    fill(project);
    InspectorDock dock;
    dock.resize(360, 1000);
    dock.show();
    dock.set_project(&project);
    settle();
    int n = 0;
    for (auto _ : state) {
        // Video and text clips in turn: every selection builds a whole panel.
        dock.on_clip_selected((n++ * 37) % kClips);
        settle();
    }
}
BENCHMARK(BM_InspectorSelectClip)->Unit(benchmark::kMillisecond);

// One edit with `Dock` attached, the dock showing the project before the first.
template <typename Dock>
void dock_edit(benchmark::State& state, int width, int height)
{
    Project project;
    fill(project);
    Dock dock;
    dock.resize(width, height);
    dock.show();
    dock.set_project(&project);
    emit project.changed();
    settle();
    int n = 0;
    for (auto _ : state) {
        edit(project, ++n);
        settle();
    }
}

void BM_ProjectBinEdit(benchmark::State& state)
{
    dock_edit<ProjectBinDock>(state, 300, 800);
}
BENCHMARK(BM_ProjectBinEdit)->Unit(benchmark::kMillisecond);

void BM_AudioMixerEdit(benchmark::State& state)
{
    dock_edit<AudioMixerDock>(state, 400, 300);
}
BENCHMARK(BM_AudioMixerEdit)->Unit(benchmark::kMillisecond);

// The offscreen platform says this for every dock shown; it is noise here.
void quiet_size_hints(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!text.contains(QLatin1String("propagateSizeHints")))
        std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet_size_hints);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vexo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.real_time["BM_EditBaseline"];
    std::cout << std::fixed << std::setprecision(3);
    for (const auto& [name, label] :
         {std::pair<std::string, const char*>{"BM_InspectorSelectClip", "inspector, select"},
          {"BM_ProjectBinEdit", "project bin, one edit"},
          {"BM_AudioMixerEdit", "audio mixer, one edit"}}) {
        const double ms = reporter.real_time[name];
        if (ms <= 0)
            continue;
        std::cout << label << ": " << ms << " ms = " << ms / kFrameMs << " of a 16 ms frame\n";
    }
    std::cout << "(the edit alone: " << base << " ms)" << std::endl;
    benchmark::Shutdown();
    return 0;
}
