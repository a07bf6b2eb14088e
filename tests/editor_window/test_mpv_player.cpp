/*
 * Exercises MpvPlayer against a live libmpv instance on an X display. It covers the formatting of
 * seek commands, the clamping of volume and speed, the values reported before any file is loaded,
 * how load_graph hands file names to libmpv, playback into a native Qt window, and whether a
 * filter-graph preview plays the right sound tracks or empties along with the project. The helpers
 * read libmpv properties straight from native_handle(), so the checks see what mpv holds rather
 * than what MpvPlayer reports. set_extra_options is static, so any test that changes it calls
 * use_headless_mpv_options again to put later players back on the common baseline.
 */
#include "xvfb_helpers.h"

#include "editor/project/filter_graph.h"
#include "editor/project/preview_builder.h"
#include "editor/project/project.h"
#include "editor/ui/mpv_player.h"
#include "media/media_probe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

using vexo::editor::MpvPlayer;
using vexo::editor::seek_command;

namespace {

// The value starts as NaN, so a failed read comes back as NaN, and no expected number compares
// equal to it.
double read_double(MpvPlayer& player, const char* name)
{
    double value = NAN;
    mpv_get_property(player.native_handle(), name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

// Reads a list property as an mpv node tree. A failed read yields the single entry "<unreadable>",
// so it never matches an empty or expected list. A node that is not an array yields an empty
// vector. Each array entry is read as a string, and the node's contents are freed once they have
// been copied out.
std::vector<std::string> read_string_list(MpvPlayer& player, const char* name)
{
    std::vector<std::string> out;
    mpv_node node;
    if (mpv_get_property(player.native_handle(), name, MPV_FORMAT_NODE, &node) < 0)
        return {"<unreadable>"};
    if (node.format == MPV_FORMAT_NODE_ARRAY)
        for (int i = 0; i < node.u.list->num; ++i)
            out.emplace_back(node.u.list->values[i].u.string);
    mpv_free_node_contents(&node);
    return out;
}

// A failed read leaves the flag at 0, so it reports false.
bool read_flag(MpvPlayer& player, const char* name)
{
    int flag = 0;
    mpv_get_property(player.native_handle(), name, MPV_FORMAT_FLAG, &flag);
    return flag != 0;
}

// The mean level of a sound file after `filters`, in dB (-1000 for silence).
double mean_volume_db(const std::filesystem::path& file, const QString& filters)
{
    // Runs ffmpeg with the given audio filters followed by volumedetect, discards the decoded
    // output, and parses the mean level that volumedetect prints on stderr. A run that takes
    // longer than 60 s, or a log without that line, returns 1000. That value is far above any real
    // dB reading, so callers can tell a failed measurement from a level; "-inf" maps to -1000.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-nostdin", "-i", QString::fromStdString(file.string()),
                            "-af", filters + ",volumedetect", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return 1000;
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const auto match = QRegularExpression(R"(mean_volume: (\S+) dB)").match(log);
    if (!match.hasMatch())
        return 1000;
    return match.captured(1) == "-inf" ? -1000 : match.captured(1).toDouble();
}

// Every test here needs a real X display, and SetUp fails the test without one. It then installs
// the headless mpv options so that each player starts from the same baseline.
class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        vexo::test::use_headless_mpv_options();
    }
};

}  // namespace

// seek_command rounds to three decimals and picks "keyframes" when not exact and "exact" when
// exact. For example, 12.34567 becomes "12.346", and 3600.5 keeps its trailing zeros as
// "3600.500".
TEST(SeekCommand, FormatsTimeWithThreeDecimalsAndMode)
{
    struct Case {
        double seconds;
        bool exact;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {12.34567, false, {"seek", "12.346", "absolute", "keyframes"}},
        {0.0, true, {"seek", "0.000", "absolute", "exact"}},
        {3600.5, true, {"seek", "3600.500", "absolute", "exact"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seek_command(c.seconds, c.exact), c.expected) << c.seconds;
}

// The clamped values are read back from libmpv itself. Volume is held to 0..200, so -5 gives 0 and
// 250 gives 200. Speed is held to 0.1..4, so 0.05 gives 0.1 and 10 gives 4. In-range values pass
// through unchanged.
TEST_F(MpvPlayerTest, ClampsVolumeAndSpeed)
{
    MpvPlayer player;
    ASSERT_NE(player.native_handle(), nullptr);
    const std::pair<int, double> volumes[] = {{-5, 0.0}, {250, 200.0}, {80, 80.0}};
    for (const auto& [percent, expected] : volumes) {
        player.set_volume(percent);
        EXPECT_DOUBLE_EQ(read_double(player, "volume"), expected) << percent;
    }
    const std::pair<double, double> speeds[] = {{0.05, 0.1}, {10.0, 4.0}, {1.5, 1.5}};
    for (const auto& [factor, expected] : speeds) {
        player.set_speed(factor);
        EXPECT_DOUBLE_EQ(read_double(player, "speed"), expected) << factor;
    }
}

// With nothing loaded, duration and time_pos report -1 instead of failing, while pause and play
// still flip libmpv's pause flag.
TEST_F(MpvPlayerTest, WithoutFileReportsFallbacks)
{
    MpvPlayer player;
    EXPECT_EQ(player.duration(), -1.0);
    EXPECT_EQ(player.time_pos(), -1.0);
    EXPECT_FALSE(player.is_paused());  // mpv's own default before anything is loaded
    player.pause();
    EXPECT_TRUE(player.is_paused());
    player.play();
    EXPECT_FALSE(player.is_paused());
}

TEST_F(MpvPlayerTest, ExternalFilesKeepEveryNameWhole)
{
    vexo::test::TempDir dir;
    MpvPlayer player;
    // No primary file to load: only the properties handed over are checked.
    player.load_graph(dir / "missing.mp4", {}, "[vid1]null[vo]");
    EXPECT_TRUE(read_string_list(player, "external-files").empty());

    // Names containing a comma or a colon must each reach libmpv as one whole entry, not be split
    // at those characters.
    player.load_graph(dir / "missing.mp4", {"/clips/a,b.mp4", "/clips/c:d.mp4"}, "[vid1]null[vo]");
    EXPECT_EQ(read_string_list(player, "external-files"),
              (std::vector<std::string>{"/clips/a,b.mp4", "/clips/c:d.mp4"}));
    // load_graph leaves the player paused.
    EXPECT_TRUE(player.is_paused());
}

// Names that libmpv could read as a protocol or URL are given a "./" prefix so that they open as
// local paths; an absolute path such as "/clips/b.mp4" is kept as it is. The primary file shows up
// as playlist entry 0.
TEST_F(MpvPlayerTest, NamesFromAProjectReachLibmpvAsLocalFiles)
{
    MpvPlayer player;
    player.load_graph("https://example.invalid/a.mp4", {"av://lavfi:testsrc", "/clips/b.mp4"},
                      "[vid1]null[vo]");
    EXPECT_EQ(read_string_list(player, "external-files"),
              (std::vector<std::string>{"./av://lavfi:testsrc", "/clips/b.mp4"}));
    char* first = mpv_get_property_string(player.native_handle(), "playlist/0/filename");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "./https://example.invalid/a.mp4");
    mpv_free(first);
}

TEST_F(MpvPlayerTest, PlaysClipIntoNativeWindow)
{
    vexo::test::TempDir dir;
    const auto clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 2.0}));

    QWidget surface;
    // WA_NativeWindow gives the widget its own X window, so winId() names a window that libmpv can
    // draw into.
    surface.setAttribute(Qt::WA_NativeWindow);
    surface.resize(320, 240);
    surface.show();
    MpvPlayer player;
    ASSERT_TRUE(player.set_wid(static_cast<std::int64_t>(surface.winId())));
    ASSERT_TRUE(player.load(clip));

    ASSERT_TRUE(vexo::test::wait_until([&] { return player.duration() > 0; }));
    EXPECT_NEAR(player.duration(), 2.0, 0.1);
    ASSERT_TRUE(vexo::test::wait_until([&] { return player.time_pos() >= 0; }));

    player.play();
    ASSERT_TRUE(vexo::test::wait_until([&] { return player.time_pos() > 0.5; }));
    player.pause();
    EXPECT_TRUE(player.is_paused());
    player.seek(1.5, true);
    ASSERT_TRUE(vexo::test::wait_until([&] { return std::abs(player.time_pos() - 1.5) < 0.05; }));

    // The screenshot must come back at the widget's 320x240 size.
    const QImage shot = vexo::test::mpv_screenshot(player);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(320, 240));
}

// libmpv numbers the sound tracks across all loaded files: the preview must still play
// each clip's own sound when the main file holds two tracks (440 Hz and 880 Hz) and the
// next source none.
TEST_F(MpvPlayerTest, PreviewPlaysEachClipsOwnSound)
{
    using namespace vexo::editor;
    vexo::test::TempDir dir;
    vexo::test::ClipSpec one_sound;  // 440 Hz
    one_sound.duration_s = 1.0;
    vexo::test::ClipSpec two_sounds = one_sound;
    two_sounds.audio_tracks = 2;
    vexo::test::ClipSpec silent = one_sound;
    silent.audio = false;
    // libmpv numbers the sound tracks 1 and 2 for main.mp4 and 3 for other.mp4. A graph that
    // counted one track per file would take main's second track (880 Hz) for other.mp4, which is
    // exactly what the final check catches.
    ASSERT_TRUE(vexo::test::make_clip(dir / "main.mp4", two_sounds));
    ASSERT_TRUE(vexo::test::make_clip(dir / "silent.mp4", silent));
    ASSERT_TRUE(vexo::test::make_clip(dir / "other.mp4", one_sound));

    std::vector<ProjectClip> clips;
    SourceInfo sources;
    // Each clip lasts 1 s and starts where the previous one ends (0, 1, 2). Each source is probed
    // so the graph knows its track counts.
    for (const char* name : {"main.mp4", "silent.mp4", "other.mp4"}) {
        ProjectClip clip;
        clip.source = dir / name;
        clip.t_out = 1.0;
        clip.timeline_start = static_cast<double>(clips.size());
        clips.push_back(clip);
        const auto info = vexo::media::probe_media(clip.source);
        ASSERT_TRUE(info) << name;
        sources[clip.source] = *info;
    }
    // GraphInputs::Mpv makes the graph use libmpv's track labels. split_preview_inputs then turns
    // the graph's ffmpeg-style input list into the primary file and the external ones.
    const FilterGraph graph =
        make_filter_graph(clips, std::vector<Track>(1), 320, 240, GraphInputs::Mpv, sources);
    const PreviewInputs files = split_preview_inputs(graph.inputs);

    const std::filesystem::path heard = dir / "heard.wav";
    // The pcm audio output writes everything that is played into heard.wav for later measurement.
    // These options stay in force for later players until the headless ones are installed again
    // below.
    MpvPlayer::set_extra_options({{"ao", "pcm"}, {"ao-pcm-file", heard.string()}, {"vo", "x11"}});
    {
        // The player lives in its own scope so that it is destroyed before heard.wav is measured.
        MpvPlayer player;
        player.load_graph(files.primary, files.external_files, graph.filter_complex);
        ASSERT_TRUE(vexo::test::wait_until([&] { return player.time_pos() >= 0; }));
        player.play();
        // Plays the whole 3 s timeline to its end, allowing up to 30 s.
        ASSERT_TRUE(vexo::test::wait_until([&] { return read_flag(player, "eof-reached"); }, 30000))
            << "stopped at " << player.time_pos();
    }
    vexo::test::use_headless_mpv_options();

    // Measures what remains after two identical narrow bandpass filters in a row. Chaining two
    // steepens the band, so the other tone falls well below the one being measured.
    const auto band = [&heard](int hz) {
        const QString filter = QString("bandpass=f=%1:width_type=q:width=10").arg(hz);
        return mean_volume_db(heard, filter + ',' + filter);
    };
    const double low_db = band(440);
    const double high_db = band(880);
    // The limit of 100 catches mean_volume_db's failure value of 1000. Then the 440 Hz tone must
    // be loud, and the 880 Hz one at least 30 dB quieter than it.
    ASSERT_LT(low_db, 100) << "no sound was written";
    EXPECT_GT(low_db, -30) << "the 440 Hz tracks are missing";
    EXPECT_LT(high_db, low_db - 30) << "the main file's second track (880 Hz) was played";
}

// The preview follows the project down to nothing: once its last clip goes, libmpv holds
// no file and Play plays nothing, and the next clip shows again.
TEST_F(MpvPlayerTest, PreviewOfAProjectWithoutClipsHoldsNothing)
{
    using namespace vexo::editor;
    vexo::test::TempDir dir;
    ASSERT_TRUE(vexo::test::make_colour_clip(dir / "red.mp4", {"red"}, 2.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(dir / "green.mp4", {"lime"}, 2.0));
    const auto clip_of = [&dir](const char* name) {
        ProjectClip clip;
        clip.source = dir / name;
        clip.t_out = 2.0;
        return clip;
    };
    const auto path = [](MpvPlayer& player) {
        char* value = mpv_get_property_string(player.native_handle(), "path");
        const std::string out = value ? value : "<none>";
        mpv_free(value);
        return out;
    };

    QWidget surface;
    surface.setAttribute(Qt::WA_NativeWindow);
    // The black background lets the emptied window be recognised as near-black.
    surface.setStyleSheet("background:#000000;");
    surface.resize(320, 240);
    surface.show();
    MpvPlayer player;
    ASSERT_TRUE(player.set_wid(static_cast<std::int64_t>(surface.winId())));
    Project project;
    // The builder listens to the project and drives the player, so clip edits reach libmpv without
    // the test calling load_graph itself.
    PreviewBuilder builder(&project, &player);
    const auto window_colour = [&surface] {
        return vexo::test::centre_colour(vexo::test::grab_x_window(surface.winId()));
    };

    project.add_clip(clip_of("red.mp4"), "Add Clip");
    ASSERT_TRUE(vexo::test::wait_until([&] { return player.time_pos() >= 0; }));
    ASSERT_TRUE(vexo::test::wait_until([&] { return vexo::test::mostly_red(window_colour()); }));

    project.remove_clip(0, "Delete Clip");
    // Removing the last clip must leave libmpv idle with no file, not paused on the old frame.
    EXPECT_TRUE(vexo::test::wait_until([&] { return read_flag(player, "idle-active"); }))
        << "the preview still holds " << path(player);
    player.play();
    QTest::qWait(500);
    EXPECT_EQ(path(player), "<none>");
    EXPECT_EQ(player.time_pos(), -1.0);
    EXPECT_TRUE(read_flag(player, "idle-active"));
    QColor seen;
    EXPECT_TRUE(vexo::test::wait_until([&] {
        seen = window_colour();
        // Counts the window as cleared once every channel is below 40 out of 255, meaning the red
        // frame is gone.
        return seen.red() < 40 && seen.green() < 40 && seen.blue() < 40;
    })) << "the window shows "
        << seen.name().toStdString();

    // A clip added after emptying must load its own file and then show green.
    project.add_clip(clip_of("green.mp4"), "Add Clip");
    const std::string green = (dir / "green.mp4").string();
    EXPECT_TRUE(vexo::test::wait_until([&] { return path(player) == green; })) << path(player);
    ASSERT_TRUE(vexo::test::wait_until([&] { return player.time_pos() >= 0; }));
    EXPECT_TRUE(vexo::test::shows_eventually(player, vexo::test::mostly_green, &seen))
        << seen.name().toStdString();
}

// Without a GPU, as here: libmpv's own output choice would open a window of its own and
// leave ours black, and its GLX probe would close the process's descriptor 0.
TEST(MpvPlayerOutputChoice, DrawsIntoTheEmbeddingWindowAndKeepsStandardInput)
{
    // This test uses no fixture; it installs only a null audio output, so the video output is
    // whatever MpvPlayer chooses by itself.
    ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
    MpvPlayer::set_extra_options({{"ao", "null"}});
    // /proc/self/fd/0 is a link to whatever descriptor 0 is open on. Comparing its target before
    // and after shows whether anything closed or replaced it.
    const auto stdin_target = [] {
        return QFileInfo(QStringLiteral("/proc/self/fd/0")).symLinkTarget();
    };
    const QString stdin_before = stdin_target();
    vexo::test::TempDir dir;
    const auto clip = dir / "red.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(clip, {"red"}, 2.0));

    QWidget surface;
    surface.setAttribute(Qt::WA_NativeWindow);
    surface.resize(320, 240);
    surface.show();
    {
        MpvPlayer player;
        ASSERT_TRUE(player.set_wid(static_cast<std::int64_t>(surface.winId())));
        ASSERT_TRUE(player.load(clip));
        QColor seen;
        EXPECT_TRUE(vexo::test::wait_until([&] {
            seen = vexo::test::centre_colour(vexo::test::grab_x_window(surface.winId()));
            return vexo::test::mostly_red(seen);
        })) << "the window shows "
            << seen.name().toStdString();
        // Descriptor 0 is checked while the player lives and again after it is destroyed, since
        // either stage could change it.
        EXPECT_EQ(stdin_target(), stdin_before);
    }
    EXPECT_EQ(stdin_target(), stdin_before);
    vexo::test::use_headless_mpv_options();
}
