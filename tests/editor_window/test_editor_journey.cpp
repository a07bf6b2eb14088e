// A whole editing session in the real editor window on a real X display, as a user works:
// open a clip, import a second through the bin, move and trim on the timeline, a
// cross-fade in the inspector, mute in the mixer, save, new, open, render with ffmpeg.
// Only the file choosers are answered in-process.
#include "dialog_answers.h"
#include "xvfb_helpers.h"

#include "editor/project/project.h"
#include "editor/ui/audio_mixer_dock.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/inspector_dock.h"
#include "editor/ui/menu_bar.h"
#include "editor/ui/project_bin_dock.h"
#include "editor/ui/timeline_widget.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <optional>

using namespace vexo::editor;
using vexo::test::wait_until;

namespace {

void send_mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Press, move in small steps, release: one request per step, as a hand makes them.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    send_mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = 6;
    for (int k = 1; k <= steps; ++k)
        send_mouse(widget, QEvent::MouseMove, from + (to - from) * k / steps, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Panels are rebuilt on selection and their old widgets deleted later: flush those first.
QComboBox* combo_with(QWidget* parent, const QString& item)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QComboBox* combo : parent->findChildren<QComboBox*>()) {
        if (combo->findText(item) >= 0)
            return combo;
    }
    return nullptr;
}

}  // namespace

TEST(EditorJourney, ImportTrimMoveFadeMuteSaveReopenRender)
{
    ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
    vexo::test::use_headless_mpv_options();
    vexo::test::TempDir dir;
    vexo::test::ScopedEnv data_env("LOCALAPPDATA", (dir / "data").string());
    vexo::test::DialogAnswers answers;
    const auto first = dir / "first.mp4";
    const auto second = dir / "second.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(first, {"blue"}, 3.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(second, {"red"}, 2.0));

    ClipEditorWindow window(first);

    window.set_dialog_host(answers);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    Project& project = *window.edited_project();
    MenuBar& menu = *window.menu_actions();
    TimelineWidget& timeline = *window.timeline_widget();

    // Import the second clip with the bin's own button.
    answers.files = {vexo::paths::to_qstring(second)};
    QTest::mouseClick(window.bin_dock()->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return window.bin_dock()->imports_waiting() == 0; }));
    ASSERT_EQ(project.clips.size(), 4u);
    const int second_video = 2;

    // Drag the second clip (on top, from 0 s) to the right, past the first one's end.
    QWidget* view = timeline.viewport();
    QRect box = timeline.clip_box(project.clips[second_video]);
    drag(view, box.center(),
         box.center() + QPoint(timeline.time_to_x(4.5) - timeline.time_to_x(0), 0));
    EXPECT_GT(project.clips[second_video].timeline_start, 3.0);
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Move Clip");

    // Trim the first clip's out-point from 3 s back by about half a second.
    box = timeline.clip_box(project.clips[0]);
    const QPoint edge(box.right(), box.center().y());
    drag(view, edge, edge - QPoint(timeline.time_to_x(0.5) - timeline.time_to_x(0), 0));
    EXPECT_LT(project.clips[0].t_out, 2.8);
    EXPECT_GT(project.clips[0].t_out, 2.0);
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Trim Clip");

    // Select the second clip and give it a cross-fade in the inspector.
    box = timeline.clip_box(project.clips[second_video]);
    QTest::mouseClick(view, Qt::LeftButton, {}, box.center());
    ASSERT_EQ(timeline.selected_clip, second_video);
    QComboBox* transition = combo_with(window.inspector_dock(), "Fade");
    ASSERT_NE(transition, nullptr);
    transition->setFocus();
    QTest::keyClick(transition, Qt::Key_Down);
    EXPECT_EQ(project.clips[second_video].transition_in, kind_code(TransitionKind::Fade));
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Set Transition");

    // Mute the audio track in the mixer, shown from the View menu.
    menu.show_mixer->trigger();
    ASSERT_TRUE(wait_until([&] { return window.mixer_dock()->isVisible(); }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* mute = window.mixer_dock()->findChild<QCheckBox*>();
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->text(), "M");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(project.tracks[1].muted);

    // Save, start anew, open the saved project.
    const auto saved = dir / "journey.vexoproj";
    answers.files = {vexo::paths::to_qstring(saved)};
    QTest::keySequence(&window, QKeySequence::Save);
    EXPECT_EQ(window.status_text(), "Saved");
    const std::vector<ProjectClip> edited = project.clips;
    QTest::keySequence(&window, QKeySequence::New);
    EXPECT_TRUE(project.clips.empty());
    answers.files = {vexo::paths::to_qstring(saved)};
    QTest::keySequence(&window, QKeySequence::Open);
    EXPECT_EQ(window.status_text(), "Loaded <- journey.vexoproj");
    ASSERT_EQ(project.clips.size(), edited.size());
    EXPECT_EQ(project.clips[second_video].transition_in, kind_code(TransitionKind::Fade));
    EXPECT_TRUE(project.tracks[1].muted);

    // Render it with the real ffmpeg: the two clips joined by the half-second fade.
    const auto out = dir / "journey.mp4";
    answers.files = {vexo::paths::to_qstring(out)};
    menu.render_project->trigger();
    ASSERT_TRUE(wait_until([&] { return window.status_text() != "Rendering project..."; }, 90000));
    ASSERT_EQ(window.status_text(), "Rendered -> journey.mp4");
    const ProjectClip& a = project.clips[0];
    const ProjectClip& b = project.clips[second_video];
    const double expected = (a.t_out - a.t_in) + (b.t_out - b.t_in) - b.transition_dur;
    EXPECT_NEAR(vexo::test::probe_duration_s(out), expected, 0.2);
    EXPECT_EQ(vexo::test::probe_stream_types(out), QStringList({"video", "audio"}));
}
