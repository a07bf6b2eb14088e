/*
 * Drives InspectorDock through its public slots and real widgets over a project of one linked
 * video and audio pair and one text clip, with HookedDialogs standing in for the file and color
 * pickers. Selecting a clip or a track builds a panel; flushing the deferred deletes leaves only
 * that panel to search. Clip edits become undo steps named after the field, while track edits
 * change the model in place and only signal `changed`. The panel stays tied to the clip it shows,
 * wherever undo, deletes or splits move it in the list. Once that clip is gone, its remaining
 * controls change nothing.
 */
#include "editor/ui/inspector_dock.h"

#include "editor/project/project.h"
#include "editor_ui/dock_test_helpers.h"
#include "editor_ui/hooked_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

using namespace vexo::editor;
using vexo::test::drag_and_release;
using vexo::test::find_labelled;
using vexo::test::find_slider_row;
using vexo::test::flush_deletes;
using vexo::test::set_focus;
using vexo::test::slider_gestures;

namespace {

// Raw appends push no undo steps, so every test starts with an empty stack, and steps() counts
// only what the inspector and the test itself pushed.
class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project.tracks = default_tracks();
        ProjectClip video;
        video.source = "/media/games/boss fight.mp4";
        video.label = "boss fight";
        video.t_in = 1.0;
        video.t_out = 4.5;
        // Video and audio share link group 1, which makes the video clip offer "Detach audio".
        video.link_group = 1;
        ProjectClip audio = video;
        audio.track_idx = 1;
        // The text clip shares track 0 with the video, placed after it at 5.0 s.
        ProjectClip text;
        text.kind = kind_code(ClipKind::Text);
        text.text_overlay.text = "GG";
        text.track_idx = 0;
        text.timeline_start = 5.0;
        for (const ProjectClip& c : {video, audio, text})
            project.raw_append_clip(c);
        // Matches the highest group in use, so groups made later do not reuse 1.
        project.last_link_group = 1;
        dock.set_project(&project);
        dock.set_dialog_host(dialogs);
        dock.resize(360, 900);
        dock.show();
        ASSERT_TRUE(vexo::test::activate(&dock));
    }
    // Deletes the widgets of the panel before, so the lookups below find only the new panel.
    void select(int i)
    {
        dock.on_clip_selected(i);
        flush_deletes();
    }
    QWidget* panel() { return dock.widget(); }
    // Titles in the order findChildren returns them, which these tests treat as the order they
    // were built.
    QStringList group_titles()
    {
        QStringList titles;
        for (QGroupBox* box : panel()->findChildren<QGroupBox*>())
            titles << box->title();
        return titles;
    }
    bool shows_placeholder()
    {
        return find_labelled<QLabel>(panel(), "Select a clip to edit its properties.") != nullptr;
    }
    int steps() const { return project.undo_stack->count(); }
    QString last_step() const { return project.undo_stack->text(steps() - 1); }
    // Indexes the live list on every call, so each read sees the clip now at that place.
    const ProjectClip& clip(int i) const { return project.clips[size_t(i)]; }

    Project project;
    vexo::test::HookedDialogs dialogs;  // outlives the dock
    InspectorDock dock;
};

// Clip kind picks the groups: video gets five, text gets only Text. An index outside the list, an
// unknown track or a dock with no project falls back to the placeholder.
TEST_F(InspectorTest, SelectionPicksThePanel)
{
    EXPECT_EQ(dock.windowTitle(), "Inspector");
    EXPECT_EQ(dock.objectName(), "inspectorDock");
    EXPECT_TRUE(shows_placeholder());

    select(0);
    EXPECT_EQ(group_titles(),
              QStringList({"Source", "Transform", "Effects", "Audio", "Transition (in)"}));
    EXPECT_NE(find_labelled<QLabel>(panel(), "Source: boss fight.mp4"), nullptr);
    // Duration is Out minus In: 4.50 - 1.00 = 3.50.
    EXPECT_NE(find_labelled<QLabel>(panel(), "Duration: 3.50 s   In: 1.00   Out: 4.50"), nullptr);
    EXPECT_NE(find_labelled<QLabel>(panel(), "(no LUT)"), nullptr);

    select(2);
    EXPECT_EQ(group_titles(), QStringList({"Text"}));

    // -1 and 3 sit one past either end of the three clips; 99 is far off.
    for (int bad : {-1, 3, 99}) {
        select(bad);
        EXPECT_TRUE(shows_placeholder()) << bad;
        EXPECT_TRUE(group_titles().isEmpty()) << bad;
    }

    // A kind the editor does not know is shown as a video clip.
    project.clips[2].kind = 5;
    select(2);
    EXPECT_EQ(group_titles().first(), "Source");

    // default_tracks gives two tracks, so 1 is A1 and 2 is out of range.
    dock.on_track_selected(1);
    flush_deletes();
    EXPECT_EQ(group_titles(), QStringList({"Track"}));
    dock.on_track_selected(2);
    flush_deletes();
    EXPECT_TRUE(shows_placeholder());

    // Has no project, so even a valid-looking index shows the placeholder.
    InspectorDock unattached;
    unattached.on_clip_selected(0);
    flush_deletes();
    EXPECT_NE(find_labelled<QLabel>(unattached.widget(), "Select a clip to edit its properties."),
              nullptr);
}

// One slider row: its label, slider range, the value shown at first, the value it is dragged to,
// how to read the field from a clip, the value the clip must then hold, and the undo text
// expected.
struct RowCase {
    const char* label;
    int min, max, shown, release;
    std::function<double(const ProjectClip&)> field;
    double stored;
    const char* step;
};

// Each row: built with its range and shown value, one undo step on release, and an undo
// and redo ladder back to the old value and up again.
TEST_F(InspectorTest, EverySliderReleaseIsOneUndoStep)
{
    // 0.999 must show as 99, not 100, while 0.29 must show as 29, not 28. Reading a stored value
    // rounds down, yet lands on the very step a value written by the inspector came from.
    project.clips[0].transform.opacity = 0.999;
    project.clips[0].effects.brightness = -0.5;
    project.clips[0].transition_dur = 0.29;  // as written by the inspector: 29 / 100.0
    // Rows named "x100" store the slider value over 100, e.g. Scale X 150 to 1.5 and Scale Y 1 to
    // 0.01; pixel, degree, Z and percent rows store it as is.
    const RowCase rows[] = {
        {"Pos X (px)", -1920, 1920, 0, 300, [](auto& c) { return c.transform.pos_x; }, 300,
         "Edit Position X"},
        {"Pos Y (px)", -1080, 1080, 0, -200, [](auto& c) { return c.transform.pos_y; }, -200,
         "Edit Position Y"},
        {"Scale X x100", 1, 400, 100, 150, [](auto& c) { return c.transform.scale_x; }, 1.5,
         "Edit Scale X"},
        {"Scale Y x100", 1, 400, 100, 1, [](auto& c) { return c.transform.scale_y; }, 0.01,
         "Edit Scale Y"},
        {"Rotation (deg)", -180, 180, 0, -90, [](auto& c) { return c.transform.rotation_deg; }, -90,
         "Edit Rotation"},
        {"Opacity x100", 0, 100, 99, 40, [](auto& c) { return c.transform.opacity; }, 0.4,
         "Edit Opacity"},
        {"Z-order", -10, 10, 0, 3, [](auto& c) { return double(c.transform.z_order); }, 3,
         "Edit Z"},
        {"Brightness x100", -100, 100, -50, -25, [](auto& c) { return c.effects.brightness; },
         -0.25, "Edit Brightness"},
        {"Contrast x100", 0, 200, 100, 150, [](auto& c) { return c.effects.contrast; }, 1.5,
         "Edit Contrast"},
        {"Saturation x100", 0, 300, 100, 0, [](auto& c) { return c.effects.saturation; }, 0.0,
         "Edit Saturation"},
        {"Scale H (px)", 0, 2160, 0, 720, [](auto& c) { return double(c.effects.scale_h); }, 720,
         "Edit Scale H"},
        {"Volume %", 0, 200, 100, 180, [](auto& c) { return double(c.volume_pct); }, 180,
         "Edit Volume"},
        {"Duration x100s", 0, 200, 29, 125, [](auto& c) { return c.transition_dur; }, 1.25,
         "Edit Trans Dur"},
    };
    for (const RowCase& row : rows) {
        SCOPED_TRACE(row.label);
        // Rebuilds the panel for each row. The undo stack keeps growing across rows, so steps are
        // counted from steps_before.
        select(0);
        const auto [slider, number] = find_slider_row(panel(), row.label);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), row.min);
        EXPECT_EQ(slider->maximum(), row.max);
        EXPECT_EQ(slider->value(), row.shown);
        EXPECT_EQ(number->text(), QString::number(row.shown));

        const double before = row.field(clip(0));
        const int steps_before = steps();
        drag_and_release(slider, row.release);
        // The number label follows the slider as soon as it moves.
        EXPECT_EQ(number->text(), QString::number(row.release));
        ASSERT_EQ(steps(), steps_before + 1);
        EXPECT_EQ(last_step(), row.step);
        EXPECT_DOUBLE_EQ(row.field(clip(0)), row.stored);

        // One undo gives back the value before the drag, and one redo the stored value, so each
        // release is exactly one step.
        project.undo_stack->undo();
        EXPECT_DOUBLE_EQ(row.field(clip(0)), before);
        project.undo_stack->redo();
        EXPECT_DOUBLE_EQ(row.field(clip(0)), row.stored);
    }
}

// Whatever moves a slider, it shows what the clip holds, one undo step per change; the
// wheel over a slider without focus scrolls the panel and edits nothing.
TEST_F(InspectorTest, SliderShowsWhatTheClipHolds)
{
    // The panel is taller than 300, so the scroll area gets a range; the wait lets layout run
    // before the wheel is tried.
    dock.resize(360, 300);  // shorter than the panel
    select(0);
    QScrollBar* scroll = dock.findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->maximum() > 0; }));  // laid out
    const auto [slider, number] = find_slider_row(panel(), "Brightness x100");
    for (const auto& [name, gesture, focused, edits] : slider_gestures) {
        SCOPED_TRACE(name);
        // Starting each gesture at the top lets a scroll caused by the wheel show up as a value
        // above 0.
        scroll->setValue(0);
        ASSERT_TRUE(set_focus(slider, focused));
        const int shown = slider->value();
        const int steps_before = steps();
        vexo::test::perform(slider, gesture);
        EXPECT_EQ(slider->value() != shown, edits);
        // The slider shows the stored brightness times 100, here -50 at first.
        EXPECT_EQ(slider->value(), std::lround(clip(0).effects.brightness * 100));
        EXPECT_EQ(number->text(), QString::number(slider->value()));
        EXPECT_EQ(steps(), steps_before + (edits ? 1 : 0));
        if (edits) {
            EXPECT_EQ(last_step(), "Edit Brightness");
        }
        // Only the unfocused wheel scrolls, because the slider ignores it and the spontaneous
        // event travels to the scroll area. Every other gesture edits and leaves the panel still.
        EXPECT_EQ(scroll->value() > 0, !edits);
    }
}

// Press on the handle's centre, move it 40 px right in four steps, then let go. While held, the
// value grows but nothing is stored.
TEST_F(InspectorTest, MouseDragOfTheHandleWritesOnceOnRelease)
{
    select(0);
    QSlider* slider = find_slider_row(panel(), "Rotation (deg)").slider;
    QCoreApplication::sendPostedEvents();  // lay the panel out
    const QPoint handle = vexo::test::slider_part(slider, QStyle::SC_SliderHandle).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    for (int dx = 10; dx <= 40; dx += 10)
        QTest::mouseMove(slider, handle + QPoint(dx, 0));
    EXPECT_GT(slider->value(), 0);
    EXPECT_EQ(steps(), 0);  // nothing while the handle is held
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(40, 0));
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(last_step(), "Edit Rotation");
    // The slider counts whole degrees, so the stored rotation equals its value.
    EXPECT_DOUBLE_EQ(clip(0).transform.rotation_deg, slider->value());
}

TEST_F(InspectorTest, ReleaseWithoutMovingStoresTheShownValue)
{
    // 0.999 shows as 99; a value out of range sits at the bound and shows as stored.
    project.clips[0].transform.opacity = 0.999;
    // 5000 is far beyond the row's maximum of 1920.
    project.clips[0].transform.pos_x = 5000;
    select(0);
    for (const char* label : {"Opacity x100", "Pos X (px)"}) {
        const auto [slider, number] = find_slider_row(panel(), label);
        slider->setSliderDown(true);
        // A press and release without moving is still one step per row, hence two steps below.
        slider->setSliderDown(false);
    }
    // The handle never moved, so the number keeps the stored 5000 while the release writes the
    // clamped 1920.
    EXPECT_EQ(find_slider_row(panel(), "Pos X (px)").number->text(), "5000");
    EXPECT_EQ(find_slider_row(panel(), "Pos X (px)").slider->value(), 1920);
    ASSERT_EQ(steps(), 2);
    // Release stores the shown 99 as 0.99, dropping the 0.999 that was read.
    EXPECT_DOUBLE_EQ(clip(0).transform.opacity, 0.99);
    EXPECT_DOUBLE_EQ(clip(0).transform.pos_x, 1920);

    // A value the inspector wrote reads back on its own step, not one below.
    const auto [opacity, number] = find_slider_row(panel(), "Opacity x100");
    // Stores 0.29. Reselecting must show 29 again; a plain truncation of 0.29 * 100 would give 28.
    drag_and_release(opacity, 29);
    select(0);
    EXPECT_EQ(find_slider_row(panel(), "Opacity x100").slider->value(), 29);
}

// Each editingFinished is a step, even with unchanged text, so two renames give two steps.
TEST_F(InspectorTest, ChecksTextsAndCombosMakeTheirSteps)
{
    select(0);
    auto* rename = panel()->findChild<QLineEdit*>();
    rename->setText("final cut");
    emit rename->editingFinished();
    emit rename->editingFinished();  // unchanged text: still a step
    EXPECT_EQ(clip(0).label, "final cut");
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(last_step(), "Rename Clip");

    // Each box pushes a step named after it, bringing the count to 4.
    find_labelled<QCheckBox>(panel(), "Ken Burns zoom")->click();
    EXPECT_TRUE(clip(0).effects.ken_burns);
    EXPECT_EQ(last_step(), "Toggle Ken Burns");
    find_labelled<QCheckBox>(panel(), "Mute")->click();
    EXPECT_TRUE(clip(0).mute_audio);
    EXPECT_EQ(last_step(), "Toggle Mute");

    // The trim-mode choice is shown but kept nowhere.
    auto* trim = find_labelled<QLabel>(panel(), "Trim mode (for Export):")
                     ->parentWidget()
                     ->findChild<QComboBox*>();
    EXPECT_EQ(trim->currentText(), "Keyframe (stream copy)");
    // Item data is the mode's code: the first item is 1 and the second 0.
    EXPECT_EQ(trim->itemData(0).toInt(), 1);
    EXPECT_EQ(trim->itemData(1).toInt(), 0);
    trim->setCurrentIndex(1);
    // Still 4: changing trim mode pushes nothing and is not kept on the clip.
    EXPECT_EQ(steps(), 4);

    // The transition combo is the last combo built on the panel.
    auto* transition = panel()->findChildren<QComboBox*>().last();
    EXPECT_EQ(transition->currentText(), "None");
    transition->setCurrentIndex(transition->findText("Dissolve"));
    EXPECT_EQ(clip(0).transition_in, kind_code(TransitionKind::FadeBlack));
    EXPECT_EQ(last_step(), "Set Transition");
    EXPECT_EQ(steps(), 5);

    // A code without an item shows none; picking one stores its code.
    project.clips[0].transition_in = 7;
    // Transition code 7 matches no item, so the combo shows no selection (-1) instead of a wrong
    // choice.
    select(0);
    transition = panel()->findChildren<QComboBox*>().last();
    EXPECT_EQ(transition->currentIndex(), -1);
    transition->setCurrentIndex(transition->findText("Wipe"));
    EXPECT_EQ(clip(0).transition_in, kind_code(TransitionKind::WipeLeft));
}

// The hook checks that the file picker is parented to the dock with the LUT caption, an empty
// start folder and the cube filter.
TEST_F(InspectorTest, LutIsPickedAndCleared)
{
    QString answer = "/luts/warm.cube";
    dialogs.on_open_file = [&](QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) {
        EXPECT_EQ(parent, &dock);
        EXPECT_EQ(caption, "Pick LUT");
        EXPECT_EQ(dir, "");
        EXPECT_EQ(filter, "Cube LUT (*.cube);;All (*.*)");
        return answer;
    };
    select(0);
    // "Clear" without a LUT still makes its step.
    find_labelled<QPushButton>(panel(), "Clear")->click();
    // Clear pushes a step even when there was no LUT to clear.
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(last_step(), "Clear LUT");

    find_labelled<QPushButton>(panel(), "LUT...")->click();
    EXPECT_EQ(clip(0).effects.lut_path, std::filesystem::path("/luts/warm.cube"));
    EXPECT_EQ(last_step(), "Set LUT");
    // The label shows only the file name of the chosen path.
    EXPECT_NE(find_labelled<QLabel>(panel(), "warm.cube"), nullptr);

    answer.clear();  // cancelled
    find_labelled<QPushButton>(panel(), "LUT...")->click();
    // An empty answer is a cancel: no step, and the path stays.
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(clip(0).effects.lut_path, std::filesystem::path("/luts/warm.cube"));

    find_labelled<QPushButton>(panel(), "Clear")->click();
    EXPECT_TRUE(clip(0).effects.lut_path.empty());
    EXPECT_NE(find_labelled<QLabel>(panel(), "(no LUT)"), nullptr);
    project.undo_stack->undo();
    // Undoing Clear brings the path back.
    EXPECT_EQ(clip(0).effects.lut_path, std::filesystem::path("/luts/warm.cube"));
}

TEST_F(InspectorTest, DetachAudioIsOfferedForLinkedClips)
{
    select(0);
    auto* detach = find_labelled<QPushButton>(panel(), "Detach audio");
    ASSERT_NE(detach, nullptr);
    detach->click();
    // Detach clears the group of the shown clip only; its audio partner keeps group 1.
    EXPECT_EQ(clip(0).link_group, 0);
    EXPECT_EQ(clip(1).link_group, 1);
    // The panel is not rebuilt: a second press makes a second step.
    detach->click();
    // The same button stays live, so it pushes a second "Detach Audio" step even though the clip
    // is no longer linked.
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(last_step(), "Detach Audio");
    select(0);
    // A rebuilt panel offers the button only to a clip that still has a link group.
    EXPECT_EQ(find_labelled<QPushButton>(panel(), "Detach audio"), nullptr);
}

TEST_F(InspectorTest, TextPanelEditsTheOverlay)
{
    QColor offered;
    QColor answer("#FF8800");
    dialogs.on_color = [&](const QColor& initial, QWidget* parent, const QString& title) {
        EXPECT_EQ(parent, &dock);
        EXPECT_EQ(title, "Text color");
        offered = initial;
        return answer;
    };
    select(2);
    auto* text = panel()->findChild<QLineEdit*>();
    EXPECT_EQ(text->text(), "GG");
    text->setText("Ace \u2605");
    emit text->editingFinished();
    EXPECT_EQ(clip(2).text_overlay.text, "Ace \u2605");
    EXPECT_EQ(last_step(), "Edit Text");

    auto font = find_slider_row(panel(), "Font size");
    EXPECT_EQ(font.slider->minimum(), 8);
    EXPECT_EQ(font.slider->maximum(), 200);
    // Sliders start from the overlay defaults: size 48 in 8 to 200, border 0 to 20.
    EXPECT_EQ(font.slider->value(), 48);
    drag_and_release(font.slider, 96);
    EXPECT_EQ(clip(2).text_overlay.font_size, 96);
    EXPECT_EQ(last_step(), "Edit Font Size");
    auto border = find_slider_row(panel(), "Border w");
    EXPECT_EQ(border.slider->maximum(), 20);
    drag_and_release(border.slider, 4);
    EXPECT_EQ(clip(2).text_overlay.border_w, 4);
    EXPECT_EQ(last_step(), "Edit Border");

    find_labelled<QPushButton>(panel(), "Color...")->click();
    // The picker is offered the current color, white by default.
    EXPECT_EQ(offered, QColor("#FFFFFF"));
    // The answer is stored as QColor::name() gives it: lowercase #rrggbb.
    EXPECT_EQ(clip(2).text_overlay.color_hex, "#ff8800");
    EXPECT_EQ(last_step(), "Set Text Color");
    EXPECT_NE(find_labelled<QLabel>(panel(), "#ff8800"), nullptr);

    answer = QColor();  // cancelled
    find_labelled<QPushButton>(panel(), "Color...")->click();
    EXPECT_EQ(offered, QColor("#ff8800"));
    // An invalid color is a cancel: no step beyond the four made, and the next offer is the stored
    // #ff8800.
    EXPECT_EQ(steps(), 4);
}

TEST_F(InspectorTest, TrackEditsAreInPlaceAndNotUndoable)
{
    dock.on_track_selected(1);
    flush_deletes();
    QSignalSpy changed(&project, &Project::changed);
    auto* name = panel()->findChild<QLineEdit*>();
    EXPECT_EQ(name->text(), "A1");
    // An empty name is accepted as is.
    name->setText("");
    emit name->editingFinished();
    EXPECT_EQ(project.tracks[1].name, "");
    for (const char* box : {"Mute", "Solo", "Lock"})
        find_labelled<QCheckBox>(panel(), box)->click();
    EXPECT_TRUE(project.tracks[1].muted);
    EXPECT_TRUE(project.tracks[1].solo);
    EXPECT_TRUE(project.tracks[1].locked);
    auto height = find_slider_row(panel(), "Row height");
    EXPECT_EQ(height.slider->minimum(), 24);
    EXPECT_EQ(height.slider->maximum(), 80);
    drag_and_release(height.slider, 60);
    EXPECT_EQ(project.tracks[1].height_px, 60);
    // Row height is the only slider touched here: track volume stays 100.
    EXPECT_EQ(project.tracks[1].volume_pct, 100);
    // Five edits (name, three boxes and height) give five `changed` signals and no undo steps.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(steps(), 0);
}

TEST_F(InspectorTest, TrackPanelFollowsItsTrack)
{
    Track a2;
    a2.kind = kind_code(TrackKind::Audio);
    a2.name = "A2";
    project.raw_append_track(a2);
    // The panel shows A2, at index 2 for now.
    dock.on_track_selected(2);
    flush_deletes();
    auto* name = panel()->findChild<QLineEdit*>();
    QCheckBox* solo = find_labelled<QCheckBox>(panel(), "Solo");
    // Removing track 1 moves A2 to index 1; the next edits must land there, not at its old place.
    project.remove_track(1, "Remove Track");
    name->setText("Crowd");
    emit name->editingFinished();
    solo->click();
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[1].name, "Crowd");
    EXPECT_TRUE(project.tracks[1].solo);
    // Track 0 (V1) must be untouched by the panel's edits.
    EXPECT_FALSE(project.tracks[0].solo);

    project.remove_track(1, "Remove Track");
    // With A2 gone the panel turns into the placeholder, and its old Solo box edits nothing.
    EXPECT_TRUE(shows_placeholder());
    solo->click();
    EXPECT_FALSE(project.tracks[0].solo);
}

TEST_F(InspectorTest, PanelKeepsItsValues)
{
    select(0);
    auto opacity = find_slider_row(panel(), "Opacity x100");
    drag_and_release(opacity.slider, 50);
    project.undo_stack->undo();
    // Not refreshed by undo: the control still shows the undone value.
    EXPECT_EQ(opacity.slider->value(), 50);
    // Undo does not rebuild the panel: the slider still shows 50 while the clip is back to 1.0.
    EXPECT_EQ(clip(0).transform.opacity, 1.0);

    // An edit elsewhere is kept by the next inspector edit: only one field changes.
    ProjectClip renamed = clip(0);
    // An edit made elsewhere, not through the inspector.
    renamed.label = "from the timeline";
    project.replace_clip(0, renamed, "Rename Clip");
    drag_and_release(find_slider_row(panel(), "Volume %").slider, 30);
    // The inspector writes only its own field onto the clip as it is now. The rename survives, and
    // the undone opacity is not rewritten from the stale slider.
    EXPECT_EQ(clip(0).label, "from the timeline");
    EXPECT_EQ(clip(0).volume_pct, 30);
    EXPECT_EQ(clip(0).transform.opacity, 1.0);

    // Nothing of it reaches a clip once it is gone, even from controls still on screen.
    project.clips.clear();
    // Clearing the list directly sends no `changed`, so the panel is still standing. Each of its
    // controls must still find no clip to edit.
    const int before = steps();
    QSignalSpy changed(&project, &Project::changed);
    drag_and_release(find_slider_row(panel(), "Z-order").slider, 5);
    find_labelled<QCheckBox>(panel(), "Mute")->click();
    find_labelled<QPushButton>(panel(), "Detach audio")->click();
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(changed.count(), 0);
}

// The panel belongs to a clip, not to a place in the list.
TEST_F(InspectorTest, EditsFollowTheShownClipWhereverItMoves)
{
    // The text clip sits at index 2 for now.
    select(2);  // the text clip
    auto* text = panel()->findChild<QLineEdit*>();
    auto font = find_slider_row(panel(), "Font size");
    // Deleting clip 0 moves the text clip to index 1; the edits below must follow it there.
    project.remove_clip(0, "Delete Clip");
    text->setText("moved");
    emit text->editingFinished();
    drag_and_release(font.slider, 30);
    EXPECT_EQ(clip(1).text_overlay.text, "moved");
    EXPECT_EQ(clip(1).text_overlay.font_size, 30);
    // The video clip that moved to index 0 must be left unchanged.
    EXPECT_EQ(clip(0).kind, kind_code(ClipKind::Video));
    EXPECT_EQ(clip(0).label, "boss fight");

    // Undo brings the deleted clip back in front: still the same clip.
    project.undo_stack->setIndex(0);
    // Index 0 undoes every step, the delete and the two edits included, so the deleted clip is
    // back in front and the text clip at 2.
    ASSERT_EQ(project.clips.size(), 3u);
    drag_and_release(font.slider, 40);
    EXPECT_EQ(clip(2).text_overlay.font_size, 40);

    // A split puts a copy beside the shown clip: the panel keeps the first half, and the
    // copy is a clip of its own.
    select(0);
    // Splitting at 1.0 returns 1, where the second half was put.
    ASSERT_EQ(project.split_clip(0, 1.0), 1);
    drag_and_release(find_slider_row(panel(), "Volume %").slider, 20);
    // The panel keeps editing the first half, and the copy at 1 keeps the old 100.
    EXPECT_EQ(clip(0).volume_pct, 20);
    EXPECT_EQ(clip(1).volume_pct, 100);

    // Gone by a delete, an undo, a new clip list or a load: the placeholder comes back and
    // the controls still on screen edit nothing.
    const std::pair<const char*, std::function<void()>> gone[] = {
        {"deleted", [&] { project.remove_clip(int(project.clips.size()) - 1, "Delete"); }},
        {"undone", [&] { project.undo_stack->undo(); }},
        {"new project", [&] { project.remove_all_clips("New Project"); }},
        {"loaded", [&] { ASSERT_TRUE(project.load_json(project.to_json())); }},
    };
    // Each case adds a fresh clip and shows it, then makes it vanish. The delete and undo remove
    // that very clip, New Project empties the list, and a load rebuilds every clip from JSON, so
    // the panel loses it even though equal clips come back.
    for (const auto& [how, go] : gone) {
        project.add_clip(ProjectClip{}, "Add");
        select(int(project.clips.size()) - 1);
        QSlider* volume = find_slider_row(panel(), "Volume %").slider;
        go();
        EXPECT_TRUE(shows_placeholder()) << how;
        const int before = steps();
        // The drag must push no step, and no clip anywhere may end up with volume 7.
        drag_and_release(volume, 7);
        EXPECT_EQ(steps(), before) << how;
        for (const ProjectClip& c : project.clips)
            EXPECT_NE(c.volume_pct, 7) << how;
    }
}

}  // namespace
