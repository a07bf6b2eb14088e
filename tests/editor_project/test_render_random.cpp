// Seeded random ordinary projects rendered by the real ffmpeg: sources of different
// sizes, shapes, frame rates and sound formats, every effect, transform, transition
// and text, on several tracks. Each must render to the length its timeline says.
#include "project_fixtures.h"
#include "render_fixtures.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include "editor/project/filter_graph.h"
#include "editor/project/project.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>

using namespace vexo::editor;

namespace {

constexpr int kProjects = 24;
// Count of seeds; the suite instantiates seeds 0 to kProjects - 1, and each seed builds one
// project.
constexpr double kSourceLength_s = 3.0;

// What phones, webcams and other recorders hand the editor.
struct Source {
    const char* name;
    const char* video;  // lavfi source with size and rate
    // Sample aspect ratio handed to ffmpeg's setsar filter; "4/3" gives the anamorphic source
    // non-square pixels, "1" keeps them square.
    const char* setsar;
    const char* audio;  // lavfi source with rate
    // Only the exact string "mono" yields `-ac 1`; any other layout is written with two channels.
    const char* layout;
};
// Each entry is rendered once, in SetUpTestSuite, to <name>.mp4 in the shared media directory, and
// random_clip picks among them by index.
const Source kSources[] = {
    {"wide25", "testsrc2=size=320x240:rate=25", "1", "sine=frequency=440:sample_rate=48000",
     "stereo"},
    {"portrait30", "smptebars=size=180x320:rate=30000/1001", "1",
     "sine=frequency=660:sample_rate=44100", "mono"},
    {"small60", "testsrc=size=176x144:rate=60", "1", "sine=frequency=220:sample_rate=22050",
     "mono"},
    {"anamorphic24", "rgbtestsrc=size=240x180:rate=24", "4/3",
     "sine=frequency=330:sample_rate=32000", "stereo"},
};

struct Canvas {
    int w;
    int h;
};
// Landscape 4:3, landscape 16:9 and portrait, so sources are fitted into canvases of differing
// shape.
const Canvas kCanvases[] = {{320, 240}, {320, 180}, {180, 320}};

// A small deterministic generator; mt19937's sequence is the same everywhere.
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    // Returns 0 to n - 1 by taking the engine output modulo n, so n must be above zero.
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
    // True for `percent` of the 100 outcomes, e.g. chance(25) holds when below(100) lands in 0 to
    // 24.
    bool chance(int percent) { return below(100) < percent; }
    double between(double lo, double hi)
    {
        // Dividing a 32-bit output by 2^32 gives unit in [0, 1), so between returns values from lo
        // up to but not including hi.
        const double unit = static_cast<double>(engine_()) / 4294967296.0;
        return lo + (hi - lo) * unit;
    }

private:
    std::mt19937 engine_;
};

class RandomRenderTest : public ::testing::TestWithParam<int> {
protected:
    // Builds every source file once for all seeds and both tests, appending the same duration to
    // both lavfi generators so picture and sound are equally long.
    static void SetUpTestSuite()
    {
        media_ = std::make_unique<vexo::test::TempDir>();
        for (const Source& s : kSources) {
            const QString seconds = QString::number(kSourceLength_s, 'f', 3);
            // ASSERT_TRUE in a void function returns at the first failed encode, leaving later
            // sources unwritten.
            ASSERT_TRUE(vexo::test::run_ffmpeg(
                {"-f",
                 "lavfi",
                 "-i",
                 QString(s.video) + ":duration=" + seconds,
                 "-f",
                 "lavfi",
                 "-i",
                 QString(s.audio) + ":duration=" + seconds,
                 "-vf",
                 QString("setsar=") + s.setsar,
                 "-ac",
                 s.layout == QString("mono") ? "1" : "2",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-pix_fmt",
                 "yuv420p",
                 "-c:a",
                 "aac",
                 "-shortest",
                 QString::fromStdString((media_->path() / s.name).string()) + ".mp4"}));
        }
        // A size-2 3D LUT file that clips with a lut_path effect point at.
        vexo::test::write_file(
            media_->path() / "identity.cube",
            "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    }
    // Releases the shared media directory after the last test of the suite.
    static void TearDownTestSuite() { media_.reset(); }

    // Picks a source and a 0.8 to 2.0 s span inside it; t_in is chosen so that t_out stays at
    // least 0.2 s before the source end, e.g. a 2.0 s span gets t_in below 0.8 and t_out below
    // 2.8.
    static ProjectClip random_clip(Dice& dice, int track)
    {
        ProjectClip clip;
        clip.track_idx = track;
        const Source& source = kSources[dice.below(std::size(kSources))];
        clip.source = media_->path() / (std::string(source.name) + ".mp4");
        clip.label = source.name;
        const double length_s = dice.between(0.8, 2.0);
        // The upper bound stays positive because length_s is at most 2.0, leaving at least 0.8 s
        // of room.
        clip.t_in = dice.between(0.0, kSourceLength_s - length_s - 0.2);
        clip.t_out = clip.t_in + length_s;
        Effects& fx = clip.effects;
        if (dice.chance(25))
            fx.scale_h = 100 + dice.below(300);  // odd heights too, as the inspector allows
        if (dice.chance(20)) {
            fx.ken_burns = true;
            fx.ken_burns_zoom_to = dice.between(1.05, 1.6);
        }
        if (dice.chance(30)) {
            fx.brightness = dice.between(-0.3, 0.3);
            fx.contrast = dice.between(0.5, 1.5);
            fx.saturation = dice.between(0.0, 2.0);
        }
        if (dice.chance(15))
            fx.lut_path = media_->path() / "identity.cube";
        Transform& tf = clip.transform;
        if (dice.chance(30)) {
            tf.scale_x = dice.between(0.3, 2.0);
            tf.scale_y = dice.between(0.3, 2.0);
        }
        if (dice.chance(25))
            tf.rotation_deg = dice.between(-180.0, 180.0);
        if (dice.chance(20))
            tf.opacity = dice.between(0.2, 0.99);
        clip.mute_audio = dice.chance(10);
        // When chosen, volume runs from 0 to 199 percent, so silence is possible too.
        clip.volume_pct = dice.chance(20) ? dice.below(200) : 100;
        return clip;
    }

    // One video track's clips end to end, each joined to the one before with a random
    // transition no longer than half of either clip. Returns where the track ends.
    static double add_track_clips(Dice& dice, Project& project, int track, int count)
    {
        // About a third of tracks start up to 1 s late, so the project length does not always
        // begin at zero.
        double start_s = dice.chance(30) ? dice.between(0.0, 1.0) : 0.0;
        const double first_start_s = start_s;
        double joined_s = 0.0;
        double previous_s = 0.0;
        for (int k = 0; k < count; ++k) {
            ProjectClip clip = random_clip(dice, track);
            const double length_s = clip.t_out - clip.t_in;
            clip.timeline_start = start_s;
            if (k > 0 && dice.chance(70)) {
                // Codes other than 0 to 3 render as a cross-fade.
                const int kinds[] = {1, 2, 3, 7};
                clip.transition_in = kinds[dice.below(4)];
                // Both lengths are at least 0.8 s, so the upper bound is at least 0.4 and never
                // below the 0.1 lower bound.
                clip.transition_dur = dice.between(0.1, std::min(previous_s, length_s) / 2);
            } else {
                clip.transition_in = 0;
                clip.transition_dur = dice.between(0.1, 1.0);  // unused after a cut
            }
            // A joined clip adds its length minus its transition. E.g. clips of 1.5 s then 1.0 s
            // with a 0.3 s transition give joined_s 1.5 and then 2.2, so the track ends at
            // first_start_s + 2.2.
            joined_s +=
                k == 0 || clip.transition_in == 0 ? length_s : length_s - clip.transition_dur;
            // The next clip's timeline_start is the joined length so far, measured from the
            // track's first start.
            start_s = first_start_s + joined_s;
            previous_s = length_s;
            project.clips.push_back(clip);
        }
        return first_start_s + joined_s;
    }

    struct Generated {
        std::string description;
        double length_s = 0;
    };

    static Generated generate(int seed, Project& project)
    {
        // The multiplier is odd, so distinct seeds give distinct engine seeds and every seed
        // rebuilds the same project on each run.
        Dice dice(static_cast<uint32_t>(seed) * 2654435761u + 17u);
        const Canvas canvas = kCanvases[dice.below(std::size(kCanvases))];
        project.canvas_w = canvas.w;
        project.canvas_h = canvas.h;
        project.tracks = vexo::test::tracks_of({0, 1});
        // When changed, track 1's volume runs from 50 to 199 percent.
        project.tracks[1].volume_pct = dice.chance(30) ? 50 + dice.below(150) : 100;
        project.tracks[1].muted = dice.chance(10);
        // One to four clips on track 0; the return value seeds the expected project length.
        double end_s = add_track_clips(dice, project, 0, 1 + dice.below(4));
        if (dice.chance(45)) {
            // The extra track copies track 0's settings, and its one or two clips use track index
            // 2.
            project.tracks.push_back(project.tracks[0]);
            // The expected length is the later of the two video tracks' ends.
            end_s = std::max(end_s, add_track_clips(dice, project, 2, 1 + dice.below(2)));
        }
        // Linked sound copies on the audio track are never rendered.
        if (dice.chance(50)) {
            // The copy keeps the first clip's timing and effects and only moves to track 1; end_s
            // is not changed for it.
            ProjectClip copy = project.clips.front();
            copy.track_idx = 1;
            project.clips.push_back(copy);
        }
        const int texts = dice.below(3);
        for (int t = 0; t < texts; ++t) {
            // Texts start anywhere up to end_s, and end_s is not extended for them.
            const double from_s = dice.between(0.0, end_s);
            ProjectClip text = vexo::test::text_clip("Clip: it's 100% #" + std::to_string(t),
                                                     from_s, from_s + dice.between(0.2, 2.0));
            // An empty box colour is chosen half the time, so both the boxed and the unboxed text
            // paths run.
            text.text_overlay.box_color = dice.chance(50) ? "#202020" : "";
            text.text_overlay.border_w = dice.below(3);
            text.text_overlay.font_size = 12 + dice.below(30);
            project.clips.push_back(text);
        }

        // The description is attached with SCOPED_TRACE, so a failing seed prints every clip's
        // timing, transition and transform.
        std::ostringstream out;
        out << "seed " << seed << ", canvas " << canvas.w << "x" << canvas.h;
        for (const ProjectClip& c : project.clips)
            out << "\n  " << (c.kind == 1 ? "text" : c.label) << " t" << c.track_idx << "@"
                << c.timeline_start << " [" << c.t_in << "-" << c.t_out << "] x" << c.transition_in
                << "/" << c.transition_dur << " scale_h " << c.effects.scale_h << " kb "
                << c.effects.ken_burns << " scale " << c.transform.scale_x << "x"
                << c.transform.scale_y << " rot " << c.transform.rotation_deg << " opacity "
                << c.transform.opacity;
        return {out.str(), end_s};
    }

    // Shared by all tests of the suite and built once; out_ is a fresh directory per test.
    static inline std::unique_ptr<vexo::test::TempDir> media_;
    vexo::test::TempDir out_;
};

// Duration of each stream ("video", "audio") as ffprobe reads it from the file.
std::vector<std::pair<QString, double>> stream_durations(const std::filesystem::path& file)
{
    // Standard input is the null device, so the probe cannot wait on input.
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of",
                            "csv=p=0", QString::fromStdString(file.string())});
    std::vector<std::pair<QString, double>> streams;
    // Gives an empty list when ffprobe does not finish within 60 s, which fails the stream-count
    // assertion.
    if (!probe.waitForFinished(60000))
        return streams;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.trimmed().split(',');
        // Only lines of exactly "codec_type,duration" are kept; a duration that is not a number
        // reads as 0.
        if (fields.size() == 2)
            streams.emplace_back(fields[0], fields[1].toDouble());
    }
    return streams;
}

// The preview's graph names its inputs as libmpv does ([vidK], [aidK]) and trims inside
// the graph; ffmpeg runs the same text once those labels are its own input labels.
QString as_ffmpeg_labels(QString graph, int inputs)
{
    // Input K becomes ffmpeg input K - 1, e.g. [vid2] turns into [1:v:0] and [aid2] into [1:a:0].
    for (int k = inputs; k >= 1; --k) {
        graph.replace(QString("[vid%1]").arg(k), QString("[%1:v:0]").arg(k - 1));
        graph.replace(QString("[aid%1]").arg(k), QString("[%1:a:0]").arg(k - 1));
    }
    return graph;
}

// Output length in seconds from ffmpeg's last progress report, or -1.
double progress_length_s(const QByteArray& progress)
{
    // The last out_time_us line wins, and without any such line the result stays -1.
    double length_s = -1;
    for (const QByteArray& line : progress.split('\n')) {
        if (line.startsWith("out_time_us="))
            length_s = line.mid(12).toDouble() / 1e6;
    }
    return length_s;
}

// Runs the preview's graph through ffmpeg into the null muxer and checks the reported output time
// against the timeline length.
TEST_P(RandomRenderTest, PreviewGraphRunsWithTheTimelineLength)
{
    Project project;
    const Generated generated = generate(GetParam(), project);
    SCOPED_TRACE(generated.description);

    const FilterGraph graph = make_filter_graph(project.clips, project.tracks, project.canvas_w,
                                                project.canvas_h, GraphInputs::Mpv);
    QStringList args{"-hide_banner", "-nostdin", "-progress", "pipe:1", "-nostats"};
    int inputs = 0;
    // Only "-i" and the path after it are copied from graph.inputs; inputs counts them for
    // relabelling.
    for (int i = 0; i + 1 < graph.inputs.size(); ++i) {
        if (graph.inputs[i] == "-i") {
            args << "-i" << graph.inputs[i + 1];
            ++inputs;
        }
    }
    args << "-filter_complex" << as_ffmpeg_labels(graph.filter_complex, inputs) << "-map"
         << graph.video_out << "-map" << graph.audio_out << "-f"
         << "null"
         << "-";
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start("ffmpeg", args);
    // Up to 300 s for one project.
    ASSERT_TRUE(ffmpeg.waitForFinished(300000));
    // Shows only the last 3000 bytes of ffmpeg's log on failure.
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().right(3000).toStdString();
    EXPECT_NEAR(progress_length_s(ffmpeg.readAllStandardOutput()), generated.length_s, 0.1);
}

// Runs the project's own render command, whose first element is the program and the rest its
// arguments, then checks the written file.
TEST_P(RandomRenderTest, RendersWithTheTimelineLength)
{
    Project project;
    const Generated generated = generate(GetParam(), project);
    SCOPED_TRACE(generated.description);

    const std::filesystem::path output = out_ / "render.mp4";
    const QStringList command = project.build_render_command(output);
    ASSERT_GE(command.size(), 2);
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(command.first(), command.mid(1));
    ASSERT_TRUE(ffmpeg.waitForFinished(300000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().right(3000).toStdString();

    const auto streams = stream_durations(output);
    // Expects exactly two streams, with video listed before audio.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].first, "video");
    EXPECT_EQ(streams[1].first, "audio");
    // The output runs at 60 fps and AAC frames hold 1024 samples: allow a few of each.
    EXPECT_NEAR(streams[0].second, generated.length_s, 0.1);
    EXPECT_NEAR(streams[1].second, generated.length_s, 0.1);
    // The container's overall duration must also match, not only each stream's.
    EXPECT_NEAR(vexo::test::probe_duration_s(output), generated.length_s, 0.1);
}

// Seeds 0 to 23 become separate test instances for both tests.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomRenderTest, ::testing::Range(0, kProjects));

}  // namespace
