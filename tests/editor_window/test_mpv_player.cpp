#include "xvfb_helpers.h"

#include "editor/ui/mpv_player.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QFileInfo>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

using vexo::editor::MpvPlayer;
using vexo::editor::seek_command;

namespace {

double read_double(MpvPlayer& player, const char* name)
{
    double value = NAN;
    mpv_get_property(player.native_handle(), name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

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

class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        vexo::test::use_headless_mpv_options();
    }
};

}  // namespace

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

    player.load_graph(dir / "missing.mp4", {"/clips/a,b.mp4", "/clips/c:d.mp4"}, "[vid1]null[vo]");
    EXPECT_EQ(read_string_list(player, "external-files"),
              (std::vector<std::string>{"/clips/a,b.mp4", "/clips/c:d.mp4"}));
    EXPECT_TRUE(player.is_paused());
}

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

    const QImage shot = vexo::test::mpv_screenshot(player);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(320, 240));
}

// Without a GPU, as here: libmpv's own output choice would open a window of its own and
// leave ours black, and its GLX probe would close the process's descriptor 0.
TEST(MpvPlayerOutputChoice, DrawsIntoTheEmbeddingWindowAndKeepsStandardInput)
{
    ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
    MpvPlayer::set_extra_options({{"ao", "null"}});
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
        EXPECT_EQ(stdin_target(), stdin_before);
    }
    EXPECT_EQ(stdin_target(), stdin_before);
    vexo::test::use_headless_mpv_options();
}
