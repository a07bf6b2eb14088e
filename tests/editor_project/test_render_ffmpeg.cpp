// Real ffmpeg runs of the render command and of hostile user text in the graph.
#include "project_fixtures.h"
#include "render_fixtures.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include "editor/project/project.h"
#include "media/media_probe.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vexo::editor;
using vexo::test::joined;
using vexo::test::make_clip;
using vexo::test::text_clip;
using vexo::test::tracks_of;

namespace {

// Track kinds passed to tracks_of; a clip's track argument is an index into the resulting list, so
// in tracks_of({V, A, V}) track 2 is the second video track.
constexpr int V = 0;  // track kinds
constexpr int A = 1;
// One frame at 25 fps is 0.04 s, so two frames are 0.08 s; the extra 0.005 s absorbs rounding in
// the durations ffprobe reports.
constexpr double kTwoFrames_s = 0.085;  // the clips run at 25 fps

// ok is true only when the process started, finished within the timeouts and exited normally with
// code 0; errors holds everything it wrote to stderr.
struct RunResult {
    bool ok = false;
    QString errors;
};

// Allows 10 s to start and 3 minutes to finish; a timeout returns the default result, with ok
// false and no errors text.
RunResult run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    RunResult result;
    // On a timeout the stderr text is never read, so callers that parse errors find no match and
    // fall back to their own sentinel values.
    if (!process.waitForStarted(10000) || !process.waitForFinished(180000))
        return result;
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The loudest sample of a file's sound in dB (-inf for silence), as volumedetect reports it.
double max_volume_db(const std::filesystem::path& file)
{
    // volumedetect writes its report to stderr, and the null muxer decodes the whole file without
    // writing any output.
    const RunResult result =
        run("ffmpeg", {"-hide_banner", "-nostdin", "-i", QString::fromStdString(file.string()),
                       "-af", "volumedetect", "-f", "null", "-"});
    const auto match = QRegularExpression(R"(max_volume: (\S+) dB)").match(result.errors);
    // 1000 dB when there is no report, for example when ffmpeg failed or the file has no audio
    // stream, so that a check such as EXPECT_LT(..., -90) fails instead of passing.
    if (!match.hasMatch())
        return 1000;
    // A silent file reports -inf, which is mapped to -1000 so that it compares below any
    // threshold.
    return match.captured(1) == "-inf" ? -1000 : match.captured(1).toDouble();
}

// Where the first sound louder than -50 dB begins, in seconds (0 when it begins at once).
double first_sound_s(const std::filesystem::path& file)
{
    // A silence is anything below -50 dB that lasts at least 0.1 s.
    const RunResult result =
        run("ffmpeg", {"-hide_banner", "-nostdin", "-i", QString::fromStdString(file.string()),
                       "-af", "silencedetect=n=-50dB:d=0.1", "-f", "null", "-"});
    const auto start = QRegularExpression(R"(silence_start: (\S+))").match(result.errors);
    // When there is no silence, or the first silence begins after 0.01 s, the sound begins at once
    // and 0 is returned.
    if (!start.hasMatch() || start.captured(1).toDouble() > 0.01)
        return 0;
    const auto end = QRegularExpression(R"(silence_end: (\S+))").match(result.errors);
    // Example: a clip whose sound starts at 0.5 s gives silence_start 0 and silence_end about 0.5,
    // so the result is 0.5. If the silence never ends, the whole file is quiet and -1 is returned.
    return end.hasMatch() ? end.captured(1).toDouble() : -1;
}

// ffprobe's value of one stream entry for every stream of a file, in order.
QStringList probe_streams(const std::filesystem::path& file, const char* entry)
{
    // csv=p=0 prints only the bare value, one line per stream in stream order; a probe that fails
    // to finish within 30 s gives an empty list.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", QString("stream=") + entry, "-of",
                            "csv=p=0", QString::fromStdString(file.string())});
    if (!probe.waitForFinished(30000))
        return {};
    // SkipEmptyParts drops the blank after the final newline, so a two-stream file yields exactly
    // two entries.
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A 2x2x2 lookup table that leaves every colour as it is.
std::filesystem::path write_identity_lut(const std::filesystem::path& path)
{
    // A .cube table of size 2 has 8 lattice points, with red varying fastest; each output equals
    // its own coordinates, so interpolation returns every input colour unchanged.
    return vexo::test::write_file(
        path, "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
}

// media_ holds the source clips, made once for the whole suite; out_ is a fresh directory for each
// test, so rendered outputs never collide between tests.
class RenderTest : public ::testing::Test {
protected:
    // Makes a.mp4 with the default spec, b.mp4 with SMPTE bars, silent.mp4 with no audio stream,
    // and short_sound.mp4 at 320x240 and 25 fps. If any ASSERT fails, the function returns early
    // and the files after it are not made.
    static void SetUpTestSuite()
    {
        media_ = std::make_unique<vexo::test::TempDir>();
        vexo::test::ClipSpec bars;
        bars.video_source = "smptebars";
        ASSERT_TRUE(vexo::test::make_clip(media_->path() / "a.mp4"));
        ASSERT_TRUE(vexo::test::make_clip(media_->path() / "b.mp4", bars));
        vexo::test::ClipSpec silent;
        silent.audio = false;
        ASSERT_TRUE(vexo::test::make_clip(media_->path() / "silent.mp4", silent));
        // Three seconds of picture, two of sound.
        ASSERT_TRUE(vexo::test::run_ffmpeg(
            {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=3", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
             QString::fromStdString((media_->path() / "short_sound.mp4").string())}));
    }
    // Releases the shared media directory after the last test of the suite.
    static void TearDownTestSuite() { media_.reset(); }

    // The source is media_/<name>.mp4, so name must be one of a, b, silent or short_sound; by
    // default the clip sits on track 0 at timeline time 0.
    static ProjectClip clip(const char* name, double t_in, double t_out, int track = 0,
                            double start_s = 0)
    {
        ProjectClip c = make_clip(name, t_in, t_out, track, start_s);
        c.source = media_->path() / (std::string(name) + ".mp4");
        return c;
    }

    // Runs ffmpeg on the project's graph for a tenth of a second, logging at debug level.
    static RunResult parse_run(const Project& project)
    {
        // At debug level ffmpeg logs each filter option as it is set, for example "Setting 'text'
        // to value ...", and the hostile-text tests search for these lines. -t 0.1 keeps each run
        // short while still parsing and initialising the whole graph.
        const FilterGraph graph = project.build_filter_graph();
        return run("ffmpeg", QStringList{"-hide_banner", "-nostdin", "-loglevel", "debug"}
                                 << graph.inputs
                                 << QStringList{"-filter_complex", graph.filter_complex, "-map",
                                                graph.video_out, "-map", graph.audio_out, "-t",
                                                "0.1", "-f", "null", "-"});
    }

    // Renders through the project's command on a 320x240 canvas into out_/<name>.mp4;
    // empty (and the test failed) when there is no command or ffmpeg fails.
    std::filesystem::path render(const std::string& name, std::vector<Track> tracks,
                                 std::vector<ProjectClip> clips)
    {
        // A 320x240 canvas keeps the encodes small and fast.
        Project project;
        project.canvas_w = 320;
        project.canvas_h = 240;
        project.tracks = std::move(tracks);
        project.clips = std::move(clips);
        // What the editor learns when it opens or imports a source.
        for (const ProjectClip& c : project.clips)
            if (!c.source.empty())
                project.note_source(c.source, vexo::media::probe_media(c.source));
        const std::filesystem::path output = out_ / (name + ".mp4");
        const QStringList command = project.build_render_command(output);
        // A usable command needs the program plus at least one argument; build_render_command
        // returns an empty list when the project cannot be rendered.
        if (command.size() < 2) {
            ADD_FAILURE() << "no render command";
            return {};
        }
        // The first element is the resolved ffmpeg path and the rest are its arguments.
        const RunResult result = run(command.first(), command.mid(1));
        if (!result.ok) {
            // Only the last 2000 characters of stderr are kept, which is where ffmpeg's final
            // error message appears.
            ADD_FAILURE() << result.errors.right(2000).toStdString();
            return {};
        }
        return output;
    }

    // Static and inline, so the single media directory is shared by every test in the suite.
    static inline std::unique_ptr<vexo::test::TempDir> media_;
    // Recreated for each test instance and handed to render() as the output directory.
    vexo::test::TempDir out_;
};

// Each case checks that the output has one video and one audio stream, and that both last the
// length the timeline implies.
TEST_F(RenderTest, RendersHaveTheTimelineLengthAndBothStreams)
{
    const std::filesystem::path lut = write_identity_lut(out_ / "identity.cube");
    ProjectClip graded = clip("a", 0, 2);
    graded.effects.lut_path = lut;
    graded.effects.brightness = 0.05;
    graded.transform.opacity = 0.8;
    ProjectClip zoomed = clip("b", 0, 2);
    zoomed.effects.ken_burns = true;

    // Worked lengths. Cross-fade: 2 + 2 - 0.5 fade = 3.5. Gap: the two clips are joined end to
    // end, so 2 + 2 = 4 and the gap adds nothing. Cut then wipe: 2 + 1.5 + 2 - 0.5 = 5. Over-long
    // transitions are capped at the shorter clip: 2 + 1 - 1 = 2 and 1 + 2 - 1 = 2. The
    // second-track silent clip starts at 1 and lasts 1.5, so it ends at 2.5.
    const struct {
        const char* name;
        std::vector<Track> tracks;
        std::vector<ProjectClip> clips;
        double length_s;
    } cases[] = {
        {"cross-fade", tracks_of({V, A}), {clip("a", 0, 2), joined(clip("b", 0, 2, 0, 2), 1)}, 3.5},
        {"hard cut after a gap", tracks_of({V, A}), {clip("a", 0, 2), clip("b", 0, 2, 0, 3)}, 4.0},
        {"cut, then wipe",
         tracks_of({V, A}),
         {clip("a", 0, 2), clip("b", 0.5, 2, 0, 2), joined(clip("a", 0, 2, 0, 3.5), 3)},
         5.0},
        {"second video track overlaid",
         tracks_of({V, A, V}),
         {clip("a", 0, 2), clip("b", 0, 1, 2, 0.5)},
         2.0},
        {"text clips",
         tracks_of({V, A}),
         {clip("a", 0, 2), text_clip("Top: it's 100%", 0, 1), text_clip("[end]", 1, 2)},
         2.0},
        {"LUT, colour and opacity", tracks_of({V, A}), {graded}, 2.0},
        {"Ken Burns zoom", tracks_of({V, A}), {zoomed}, 2.0},
        // Each clip occupies its own length whatever its source holds.
        {"sound ends before the out point",
         tracks_of({V, A}),
         {clip("short_sound", 0, 3), clip("a", 0, 2, 0, 3)},
         5.0},
        {"out point past the source's end",
         tracks_of({V, A}),
         {clip("a", 0, 6), clip("b", 0, 2, 0, 6)},
         8.0},
        {"source without sound alone", tracks_of({V, A}), {clip("silent", 0, 2)}, 2.0},
        {"source without sound between clips with sound",
         tracks_of({V, A}),
         {clip("a", 0, 2), joined(clip("silent", 0, 2, 0, 2), 1), clip("b", 0, 1, 0, 3.5)},
         4.5},
        {"source without sound on a second video track",
         tracks_of({V, A, V}),
         {clip("a", 0, 2), clip("silent", 0.5, 2, 2, 1)},
         2.5},
        {"transition longer than the later clip",
         tracks_of({V, A}),
         {clip("a", 0, 2), joined(clip("b", 0, 1, 0, 2), 1, 1.5)},
         2.0},
        {"transition longer than the earlier clip",
         tracks_of({V, A}),
         {clip("a", 0, 1), joined(clip("b", 0, 2, 0, 1), 2, 1.5)},
         2.0},
    };
    // A failed render has already recorded a failure inside render(), so the loop skips to the
    // next case.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::filesystem::path output = render(tc.name, tc.tracks, tc.clips);
        if (output.empty())
            continue;
        EXPECT_EQ(vexo::test::probe_stream_types(output), (QStringList{"video", "audio"}));
        const QStringList durations = probe_streams(output, "duration");
        // An ASSERT here returns from the whole test, so the cases after this one are not run.
        ASSERT_EQ(durations.size(), 2);
        for (const QString& duration : durations)
            EXPECT_NEAR(duration.toDouble(), tc.length_s, kTwoFrames_s);
    }
}

// Both clips are set to 0 % volume, and a cross-fade joins them.
TEST_F(RenderTest, ZeroVolumeIsSilenceAndThePictureIsYuv420p)
{
    ProjectClip faded = clip("a", 0, 1);
    faded.transform.opacity = 0.5;
    faded.volume_pct = 0;
    ProjectClip quiet = joined(clip("b", 0, 1, 0, 1), 1);
    quiet.volume_pct = 0;
    const std::filesystem::path output = render("zero volume", tracks_of({V, A}), {faded, quiet});
    ASSERT_FALSE(output.empty());
    // Below -90 dB counts as silence; the value 1000 for a missing report fails this check.
    EXPECT_LT(max_volume_db(output), -90);
    // The opacity below 1 switches the clip to RGBA inside the graph; the output must still come
    // out as yuv420p.
    EXPECT_EQ(probe_streams(output, "pix_fmt").value(0), "yuv420p");
}

// The loud run must measure above -30 dB, which shows the audio path carries sound, so silence in
// the muted run comes from the mute alone. Both runs must still contain an audio stream.
TEST_F(RenderTest, MutedAudioTrackSilencesTheRender)
{
    for (bool muted : {false, true}) {
        std::vector<Track> tracks = tracks_of({V, A});
        tracks[1].muted = muted;
        const std::filesystem::path output =
            render(muted ? "muted" : "loud", tracks, {clip("a", 0, 2)});
        if (output.empty())
            continue;
        EXPECT_NEAR(vexo::test::probe_duration_s(output), 2.0, kTwoFrames_s);
        EXPECT_EQ(vexo::test::probe_stream_types(output), (QStringList{"video", "audio"}));
        // Track 1 is the audio track in tracks_of({V, A}).
        if (muted)
            EXPECT_LT(max_volume_db(output), -90);
        else
            EXPECT_GT(max_volume_db(output), -30);
    }
}

// The upper-track case mutes the base clip, so b on track 2 at 1.0 s is the only sound. The
// late-start case has just one clip, placed at 0.5 s; its audio is shifted by that start, with
// silence before it.
TEST_F(RenderTest, LaterSoundStartsWithItsPicture)
{
    ProjectClip silent = clip("a", 0, 2);
    silent.mute_audio = true;
    const struct {
        const char* name;
        std::vector<Track> tracks;
        std::vector<ProjectClip> clips;
        double sound_s;
    } cases[] = {
        {"upper track", tracks_of({V, A, V}), {silent, clip("b", 0, 1, 2, 1.0)}, 1.0},
        {"track starting late", tracks_of({V, A}), {clip("b", 0, 1, 0, 0.5)}, 0.5},
    };
    // A tolerance of 0.05 s allows for decoding and detection granularity.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::filesystem::path output = render(tc.name, tc.tracks, tc.clips);
        if (output.empty())
            continue;
        EXPECT_NEAR(first_sound_s(output), tc.sound_s, 0.05);
    }
}

// Values that carry the quote, colon, comma, semicolon and bracket characters, backslashes
// (including a trailing one), percent and %{...} expansion syntax, surrounding blanks, non-ASCII
// text, text that looks like further options, and text that looks like more graph statements.
const char* const kHostile[] = {
    "it's",
    "'",
    "key:value",
    "a,b;c",
    "[in][out]",
    R"(back\slash)",
    R"(trailing\)",
    R"(\'\:\\)",
    "100%{pts} %1 %%",
    "  leading blanks",
    "trailing blanks  ",
    "ünïcødé 日本語 🎬",
    "x:fontsize=99:fontcolor=red",
    "';[vo]null[x];'",
};

// The same value is used for both the text and the font, so both escaping paths are tested with
// one run per value.
TEST_F(RenderTest, HostileTextAndFontReachDrawtextAsWritten)
{
    for (const char* value : kHostile) {
        SCOPED_TRACE(value);
        Project project;
        ProjectClip text = text_clip(value, 0, 1);
        text.text_overlay.font_family = value;
        project.clips = {clip("a", 0, 1), text};
        const RunResult result = parse_run(project);
        EXPECT_TRUE(result.ok) << result.errors.right(2000).toStdString();
        // The closing quote is appended so that a value cut short, for example at a colon, cannot
        // match as a mere prefix.
        const QString shown = QString::fromUtf8(value) + u'\'';
        EXPECT_TRUE(result.errors.contains("Setting 'text' to value '" + shown));
        EXPECT_TRUE(result.errors.contains("Setting 'font' to value '" + shown));
        // With expansion set to none, the % sequences are shown literally instead of being
        // expanded.
        EXPECT_TRUE(result.errors.contains("Setting 'expansion' to value 'none'"));
    }
}

// Folder names with quotes, brackets, commas, semicolons, percent signs, non-ASCII, colons,
// backslashes and surrounding blanks must reach lut3d's file option as one exact path.
TEST_F(RenderTest, LutInAHostileFolderLoads)
{
    const char* const folders[] = {"it's a [lut], dir; 100% ünï", "key:value", R"(back\slash)",
                                   " blanks around ", "';[vo]null[x];'"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const std::filesystem::path lut = write_identity_lut(out_ / "luts" / folder / "look.cube");
        Project project;
        ProjectClip graded = clip("a", 0, 1);
        graded.effects.lut_path = lut;
        project.clips = {graded};
        const RunResult result = parse_run(project);
        EXPECT_TRUE(result.ok) << result.errors.right(2000).toStdString();
        // Matching the full path followed by the closing quote shows that the whole path arrived
        // as a single value.
        EXPECT_TRUE(result.errors.contains("Setting 'file' to value '" +
                                           QString::fromStdString(lut.string()) + u'\''));
    }
}

}  // namespace
