#include "dialog_answers.h"
#include "xvfb_helpers.h"

#include "editor/project/project.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/editor_files.h"
#include "editor/ui/inspector_dock.h"
#include "editor/ui/mpv_player.h"
#include "editor/ui/project_bin_dock.h"
#include "editor/ui/timeline_widget.h"
#include "editor/ui/transport_bar.h"
#include "media/fake_program.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace vexo::editor;
using vexo::test::wait_until;

namespace {

class ClipEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        vexo::test::use_headless_mpv_options();
        data_env.emplace("LOCALAPPDATA", (dir / "data").string());
    }

    // The player has the preview loaded once it knows a position.
    static bool wait_for_first_frame(ClipEditorWindow& window)
    {
        return wait_until([&] { return window.preview_player()->time_pos() >= 0; });
    }

    vexo::test::TempDir dir;
    std::optional<vexo::test::ScopedEnv> data_env;
};

double mpv_double(MpvPlayer& player, const char* name)
{
    double value = NAN;
    mpv_get_property(player.native_handle(), name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

}  // namespace

TEST(SameClipPath, TreatsBothSeparatorsAndRunsAlike)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/clips/a.mp4", "/clips/a.mp4", true},
        {"/clips/a.mp4", "\\clips\\a.mp4", true},
        {"/clips//sub/a.mp4", "/clips\\\\sub/a.mp4", true},
        {"\\\\srv\\clips\\a.mp4", "//srv/clips/a.mp4", true},
        {"//srv/clips/a.mp4", "/srv/clips/a.mp4", false},  // a share's root is not a folder
        {"/clips/a.mp4", "/Clips/a.mp4", false},
        {"/clips/a.mp4", "/clips/a.mp", false},
        {"", "", true},
        {"a.mp4", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexo::paths::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST_F(ClipEditorWindowTest, EmptyPathOpensEmptyProject)
{
    ClipEditorWindow window({});
    EXPECT_EQ(window.windowTitle(), "Vexo Clips Editor");
    EXPECT_EQ(window.status_text(), "Empty project — File → Import Clip to begin");
    EXPECT_EQ(window.output_folder(),
              vexo::paths::path_from_qstring(
                  QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)));
    EXPECT_TRUE(window.edited_project()->clips.empty());
    EXPECT_EQ(window.edited_project()->tracks.size(), 2u);
    EXPECT_EQ(window.size(), QSize(1280, 760));
    EXPECT_EQ(window.minimumSize(), QSize(800, 500));
    EXPECT_TRUE(window.video_widget()->testAttribute(Qt::WA_NativeWindow));
    // Only the surface gets a native window of its own; the ancestors stay plain.
    window.show();
    EXPECT_NE(window.video_widget()->internalWinId(), 0u);
    for (QWidget* w = window.video_widget()->parentWidget(); w != &window; w = w->parentWidget())
        EXPECT_EQ(w->internalWinId(), 0u) << w->metaObject()->className();

    // With nothing loaded the player has no position: the poll leaves the playhead and
    // the time alone, while the play button still follows the pause state.
    window.timeline_widget()->set_playhead(5.0);
    const QString time_text = window.transport_bar()->time_label->text();
    QTest::qWait(200);
    EXPECT_EQ(window.timeline_widget()->playhead_time(), 5.0);
    EXPECT_EQ(window.transport_bar()->time_label->text(), time_text);
    window.preview_player()->pause();
    ASSERT_TRUE(wait_until([&] { return !window.transport_bar()->playing; }));
    window.preview_player()->play();
    ASSERT_TRUE(wait_until([&] { return window.transport_bar()->playing; }));
}

TEST_F(ClipEditorWindowTest, OpensClipShowsPictureAndFollowsPlayer)
{
    const auto clip = dir / "blue then green.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(clip, {"blue", "lime"}, 1.0));
    vexo::test::write_file(popup_prefs_file(), R"({"volume_pct":35,"audio_muted":true})");

    ClipEditorWindow window(clip);

    window.show();
    EXPECT_EQ(window.windowTitle(), "Vexo Clips - blue then green.mp4");
    EXPECT_EQ(window.output_folder(), dir.path());
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    EXPECT_TRUE(window.status_text().startsWith("Imported blue then green.mp4 (2.0"))
        << window.status_text().toStdString();

    const Project& project = *window.edited_project();
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].track_idx, 0);
    EXPECT_EQ(project.clips[1].track_idx, 1);
    EXPECT_EQ(project.clips[0].label, "blue then green");
    EXPECT_NEAR(project.clips[0].t_out, 2.0, 0.1);
    EXPECT_EQ(project.clips[0].link_group, 1);
    EXPECT_EQ(project.clips[1].link_group, 1);
    EXPECT_EQ(project.undo_stack->count(), 2);
    EXPECT_EQ(project.undo_stack->text(0), "Open Clip");
    EXPECT_EQ(project.undo_stack->text(1), "Open Clip Audio");

    MpvPlayer& player = *window.preview_player();
    EXPECT_DOUBLE_EQ(mpv_double(player, "volume"), 35.0);
    int muted = 0;
    mpv_get_property(player.native_handle(), "mute", MPV_FORMAT_FLAG, &muted);
    EXPECT_EQ(muted, 1);

    ASSERT_TRUE(wait_for_first_frame(window));
    EXPECT_TRUE(player.is_paused());
    // The picture is in the window's own video surface, drawn there by libmpv.
    QColor surface;
    EXPECT_TRUE(wait_until([&] {
        surface =
            vexo::test::centre_colour(vexo::test::grab_x_window(window.video_widget()->winId()));
        return vexo::test::mostly_blue(surface);
    })) << surface.name().toStdString();

    // The play button starts playback; the 60 ms poll moves the playhead and the time.
    TransportBar& transport = *window.transport_bar();
    QTest::mouseClick(transport.play_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return window.timeline_widget()->playhead_time() > 0.5; }));
    EXPECT_TRUE(transport.playing);
    EXPECT_TRUE(transport.time_label->text().endsWith(" / 0:02.00"))
        << transport.time_label->text().toStdString();
    EXPECT_NE(transport.time_label->text(), "0:00.00 / 0:02.00");
    QTest::mouseClick(transport.play_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !transport.playing; }));

    // Seek requests from the timeline land exactly and show that frame.
    const std::pair<double, bool (*)(const QColor&)> seeks[] = {{1.5, vexo::test::mostly_green},
                                                                {0.25, vexo::test::mostly_blue}};
    for (const auto& [at, expected] : seeks) {
        emit window.timeline_widget()->seek_requested(at);
        ASSERT_TRUE(wait_until([&] {
            return std::abs(window.timeline_widget()->playhead_time() - at) < 0.05;
        })) << at;
        QColor seen;
        EXPECT_TRUE(vexo::test::shows_eventually(player, expected, &seen))
            << at << " " << seen.name().toStdString();
    }
}

TEST_F(ClipEditorWindowTest, OpenClipReplacesThePairAndIgnoresTheOpenOne)
{
    const auto first = dir / "first.mp4";
    const auto second = dir / "second.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(first, {"red"}, 1.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(second, {"lime"}, 1.0));

    ClipEditorWindow window(first);

    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    Project& project = *window.edited_project();
    project.remove_clip(1, "Remove Clip");
    const QString status = window.status_text();

    window.open_clip(
        vexo::paths::path_from_qstring(vexo::paths::to_qstring(dir.path()) + "//first.mp4"));
    EXPECT_EQ(window.status_text(), status);
    EXPECT_EQ(project.clips.size(), 1u);

    window.open_clip(second);
    EXPECT_EQ(window.windowTitle(), "Vexo Clips - second.mp4");
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    ASSERT_EQ(project.clips.size(), 2u);
    for (const ProjectClip& clip : project.clips) {
        EXPECT_EQ(clip.source, second);
        EXPECT_EQ(clip.link_group, 2);
    }
    EXPECT_EQ(project.clips[0].track_idx, 0);
    EXPECT_EQ(project.clips[1].track_idx, 1);
    // The earlier steps stay below the new ones; emptying the list is a step of its own, so
    // undoing back to them gives the clips they were made for.
    ASSERT_EQ(project.undo_stack->count(), 6);
    EXPECT_EQ(project.undo_stack->text(2), "Remove Clip");
    EXPECT_EQ(project.undo_stack->text(3), "Close Clips");
    EXPECT_EQ(project.undo_stack->text(4), "Open Clip");
    project.undo_stack->setIndex(3);
    ASSERT_EQ(project.clips.size(), 1u);
    EXPECT_EQ(project.clips[0].source, first);
}

TEST_F(ClipEditorWindowTest, WithoutFfprobeTheClipSpansOneMinute)
{
    const auto clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(clip, {"red"}, 1.0));
    vexo::test::ScopedEnv no_path("PATH", (dir / "empty").string());

    ClipEditorWindow window(clip);

    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    EXPECT_EQ(window.status_text(), "Imported clip.mp4 (60.00 s)");
    ASSERT_EQ(window.edited_project()->clips.size(), 2u);
    EXPECT_EQ(window.edited_project()->clips[0].t_in, 0.0);
    EXPECT_EQ(window.edited_project()->clips[0].t_out, 60.0);
}

// ffprobe runs beside the window: the event loop keeps turning while it takes its time.
TEST_F(ClipEditorWindowTest, OpeningAndImportingNeverWaitForFfprobe)
{
    const auto slow = dir / "slow.mp4";
    const auto quick = dir / "quick.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(slow, {"red"}, 1.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(quick, {"lime"}, 1.0));
    // A stand-in that answers after 5 s for the slow clip and at once for the other.
    const vexo::test::FakeProgram ffprobe(
        "ffprobe",
        "case \"$*\" in *slow*) /bin/sleep 5;; esac\n"
        "echo '{\"streams\":[{\"codec_type\":\"video\"},{\"codec_type\":\"audio\"}],"
        "\"format\":{\"duration\":\"3.5\"}}'\n");

    // The event loop's heartbeat: ticks and the longest gap between two.
    QElapsedTimer clock;
    qint64 last_ms = 0, longest_ms = 0;
    int ticks = 0;
    QTimer beat;
    beat.setInterval(20);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest_ms = std::max(longest_ms, clock.elapsed() - last_ms);
        last_ms = clock.elapsed();
        ++ticks;
    });
    clock.start();
    beat.start();

    vexo::test::DialogAnswers answers;
    ClipEditorWindow window(slow);
    window.set_dialog_host(answers);

    const Project& project = *window.edited_project();
    EXPECT_TRUE(window.opening_clip());
    EXPECT_EQ(window.status_text(), "Opening slow.mp4...");
    EXPECT_TRUE(project.clips.empty());
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    EXPECT_EQ(window.status_text(), "Imported slow.mp4 (3.50 s)");
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].t_out, 3.5);
    // A blocked loop gives no tick at all until the clip comes 5 s later.
    EXPECT_GT(ticks, 10);
    EXPECT_LT(longest_ms, 4000);

    // The bin's import, the same.
    answers.files = {vexo::paths::to_qstring(slow)};
    ticks = 0;
    longest_ms = 0;
    last_ms = clock.elapsed();
    window.bin_dock()->import_via_dialog();
    EXPECT_EQ(project.clips.size(), 2u);
    ASSERT_TRUE(wait_until([&] { return window.bin_dock()->imports_waiting() == 0; }));
    ASSERT_EQ(project.clips.size(), 4u);
    EXPECT_EQ(project.clips[3].t_out, 3.5);
    EXPECT_GT(ticks, 10);
    EXPECT_LT(longest_ms, 4000);

    // A clip opened while an earlier one is still being probed wins, whichever answers last.
    window.open_clip(quick);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    window.open_clip(slow);
    window.open_clip(quick);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "Vexo Clips - quick.mp4");
    EXPECT_EQ(window.status_text(), "Imported quick.mp4 (3.50 s)");
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].source, quick);

    // What is imported while a clip is being opened stays beside it.
    answers.files = {vexo::paths::to_qstring(quick)};
    window.open_clip(slow);
    window.bin_dock()->import_via_dialog();
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    ASSERT_EQ(project.clips.size(), 4u);
    EXPECT_EQ(project.clips[0].source, quick);
    EXPECT_EQ(project.clips[2].source, slow);
}

namespace {

// The texts of the buttons and labels under `root` that their room cuts off under the
// style in force (a style sheet's padding included); labels that wrap or that may be cut
// (file names, with the whole name in the tooltip) are left out.
QStringList cut_off(QWidget* root)
{
    QStringList cut;
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int needs = button->text().isEmpty()
                              ? button->iconSize().width()
                              : button->fontMetrics().horizontalAdvance(button->text());
        if (room.width() < needs ||
            (button->text().isEmpty() && room.height() < button->iconSize().height()))
            cut << (button->text().isEmpty() ? button->toolTip() : button->text());
    }
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
            label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(label->text()))
            cut << label->text();
    }
    return cut;
}

}  // namespace

// At the default size, standalone and under OBS Studio's default theme (its style sheet is
// the application's inside OBS Studio), every caption and button shows its whole text.
TEST_F(ClipEditorWindowTest, NoControlIsCutOffAtTheDefaultSize)
{
    const auto clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(clip, {"red"}, 1.0));
    QFile theme("/usr/share/obs/obs-studio/themes/Yami.qss");
    ASSERT_TRUE(theme.open(QIODevice::ReadOnly)) << "OBS Studio's themes are not installed";
    const QString obs_sheet = QString::fromUtf8(theme.readAll());
    for (const QString& sheet : {QString(), obs_sheet}) {
        qApp->setStyleSheet(sheet);
        ClipEditorWindow window(clip);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(vexo::test::wait_for_clip(window));
        window.on_clip_selected(0);
        QTest::qWait(200);  // layout and the deletions of the placeholder
        const QString style = sheet.isEmpty() ? "the application's style" : "OBS Studio's theme";
        EXPECT_EQ(cut_off(window.transport_bar()), QStringList()) << style.toStdString();
        EXPECT_EQ(cut_off(window.inspector_dock()), QStringList()) << style.toStdString();
    }
    qApp->setStyleSheet({});
}

TEST_F(ClipEditorWindowTest, ClosingSavesTheLayoutAndTheNextWindowRestoresIt)
{
    {
        ClipEditorWindow window({});
        window.show();
        window.resize(1000, 640);
        ASSERT_TRUE(wait_until([&] { return window.size() == QSize(1000, 640); }));
    }
    const std::string saved = vexo::test::read_file(layout_file());
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(saved.substr(0, 4), "2XEV");
    for (const std::string& name : vexo::test::file_names(layout_file().parent_path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    ClipEditorWindow again({});
    EXPECT_EQ(again.size(), QSize(1000, 640));
}

// The preview is the edit: the second clip starts at its in point, with its brightness
// change, right after the first clip.
TEST_F(ClipEditorWindowTest, PreviewShowsTheSecondClipTrimmedAndFiltered)
{
    const auto red = dir / "red.mp4";
    const auto blue_green = dir / "blue_green.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(red, {"red"}, 1.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(blue_green, {"blue", "0x00A000"}, 1.0));

    ClipEditorWindow window({});

    window.show();
    Project& project = *window.edited_project();
    ProjectClip first;
    first.source = red;
    first.t_out = 1.0;
    ProjectClip second;
    second.source = blue_green;
    second.t_in = 1.0;  // skips the blue second
    second.t_out = 2.0;
    second.timeline_start = 1.0;
    second.effects.brightness = 0.3;
    project.add_clip(first, "Open Clip");
    project.add_clip(second, "Import Clip");

    MpvPlayer& player = *window.preview_player();
    ASSERT_TRUE(wait_for_first_frame(window));
    QColor seen;
    EXPECT_TRUE(vexo::test::shows_eventually(player, vexo::test::mostly_red, &seen))
        << seen.name().toStdString();

    // Plain 0x00A000 has no red or blue at all; the brightness lift adds them.
    const auto lifted_green = [](const QColor& c) {
        return vexo::test::mostly_green(c) && c.red() > 40 && c.green() > 0xA0 + 40;
    };
    player.play();
    ASSERT_TRUE(wait_until([&] { return player.time_pos() >= 1.4; }));
    player.pause();
    EXPECT_LT(player.time_pos(), 2.0);
    EXPECT_TRUE(vexo::test::shows_eventually(player, lifted_green, &seen))
        << seen.name().toStdString();

    // Seeking back and forth through the graph finds the same frames.
    const std::pair<double, std::function<bool(const QColor&)>> seeks[] = {
        {0.5, vexo::test::mostly_red},
        {1.6, lifted_green},
        {0.3, vexo::test::mostly_red},
        {1.2, lifted_green},
    };
    for (const auto& [at, expected] : seeks) {
        player.seek(at, true);
        ASSERT_TRUE(wait_until([&] { return std::abs(player.time_pos() - at) < 0.05; })) << at;
        EXPECT_TRUE(vexo::test::shows_eventually(player, expected, &seen))
            << at << " " << seen.name().toStdString();
    }
}
