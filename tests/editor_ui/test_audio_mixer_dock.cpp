#include "editor/ui/audio_mixer_dock.h"

#include "editor/project/project.h"
#include "editor_ui/dock_test_helpers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace vexo::editor;
using vexo::test::drag_and_release;
using vexo::test::find_child;
using vexo::test::find_labelled;
using vexo::test::flush_deletes;
using vexo::test::set_focus;
using vexo::test::slider_gestures;

namespace {

class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project.tracks = default_tracks();  // V1 video, A1 audio
        dock.resize(200, 400);
        dock.show();
        ASSERT_TRUE(vexo::test::activate(&dock));
        dock.set_project(&project);
    }

    QHBoxLayout* strips() { return dock.widget()->findChild<QHBoxLayout*>(); }
    // Strips on screen once the deletions scheduled by the last rebuild have run.
    QList<QSlider*> sliders()
    {
        flush_deletes();
        return dock.widget()->findChildren<QSlider*>();
    }
    QSlider* slider() { return sliders().value(0); }
    QCheckBox* mute() { return find_labelled<QCheckBox>(dock.widget(), "M"); }

    Project project;
    AudioMixerDock dock;
};

TEST_F(AudioMixerTest, ShowsOneStripPerAudioTrackThenAStretch)
{
    EXPECT_EQ(dock.windowTitle(), "Audio Mixer");
    EXPECT_EQ(dock.objectName(), "audioMixerDock");

    ASSERT_EQ(sliders().size(), 1);
    EXPECT_EQ(slider()->value(), 100);
    EXPECT_EQ(slider()->orientation(), Qt::Vertical);
    EXPECT_EQ(slider()->toolTip(), QString::fromUtf8("Track gain (0\u2013200%)"));
    EXPECT_NE(find_labelled<QLabel>(dock.widget(), "A1"), nullptr);
    EXPECT_EQ(find_labelled<QLabel>(dock.widget(), "V1"), nullptr);
    EXPECT_NE(find_labelled<QLabel>(dock.widget(), "100%"), nullptr);
    EXPECT_FALSE(mute()->isChecked());
    ASSERT_EQ(strips()->count(), 2);
    EXPECT_NE(strips()->itemAt(1)->spacerItem(), nullptr);

    // Only audio tracks get a strip, in track order; none leaves only the stretch.
    Track a2 = project.tracks[1];
    a2.name = "A2";
    a2.volume_pct = 40;
    a2.muted = true;
    project.raw_append_track(a2);
    ASSERT_EQ(sliders().size(), 2);
    EXPECT_EQ(sliders()[1]->value(), 40);
    EXPECT_NE(find_labelled<QLabel>(dock.widget(), "40%"), nullptr);
    EXPECT_TRUE(find_child<QCheckBox>(dock.widget(), [](QCheckBox* c) { return c->isChecked(); }) !=
                nullptr);

    project.raw_remove_track(2);
    project.raw_remove_track(1);
    EXPECT_TRUE(sliders().isEmpty());
    ASSERT_EQ(strips()->count(), 1);
    EXPECT_NE(strips()->itemAt(0)->spacerItem(), nullptr);
}

TEST_F(AudioMixerTest, ReleasedGainIsWrittenInPlaceWithoutAnUndoStep)
{
    QSignalSpy changed(&project, &Project::changed);
    QSlider* s = slider();
    s->setSliderDown(true);
    s->setValue(120);
    s->setValue(150);
    EXPECT_EQ(changed.count(), 0);  // nothing while the handle is held
    s->setSliderDown(false);
    EXPECT_EQ(project.tracks[1].volume_pct, 150);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(project.undo_stack->count(), 0);
    // Rebuilt from the model.
    EXPECT_EQ(slider()->value(), 150);
    EXPECT_NE(find_labelled<QLabel>(dock.widget(), "150%"), nullptr);

    // Letting go at the stored value writes nothing.
    drag_and_release(slider(), 150);
    EXPECT_EQ(changed.count(), 1);
}

// Whatever moves the gain, the strip shows what the track holds; the wheel over a slider
// without focus moves nothing.
TEST_F(AudioMixerTest, GainShownIsTheGainStored)
{
    for (const auto& [name, gesture, focused, edits] : slider_gestures) {
        SCOPED_TRACE(name);
        QSlider* s = slider();
        QCoreApplication::sendPostedEvents();  // lay the new strip out
        ASSERT_TRUE(set_focus(s, focused));
        const int before = project.tracks[1].volume_pct;
        QSignalSpy changed(&project, &Project::changed);
        vexo::test::perform(s, gesture);
        EXPECT_EQ(s->value(), project.tracks[1].volume_pct);
        EXPECT_EQ(project.tracks[1].volume_pct != before, edits);
        EXPECT_EQ(changed.count(), edits ? 1 : 0);
        EXPECT_EQ(slider()->value(), project.tracks[1].volume_pct);  // rebuilt
    }
    EXPECT_EQ(project.undo_stack->count(), 0);
}

// Each edit rebuilds the strips: the keyboard stays on the control it was on, so a second
// key press still acts.
TEST_F(AudioMixerTest, KeyboardFocusOutlivesTheRebuild)
{
    ASSERT_TRUE(set_focus(slider(), true));
    QTest::keyClick(slider(), Qt::Key_Up);
    ASSERT_TRUE(slider()->hasFocus());
    QTest::keyClick(slider(), Qt::Key_Up);
    EXPECT_EQ(project.tracks[1].volume_pct, 102);

    ASSERT_TRUE(set_focus(mute(), true));
    QTest::keyClick(mute(), Qt::Key_Space);
    EXPECT_TRUE(project.tracks[1].muted);
    flush_deletes();
    ASSERT_TRUE(mute()->hasFocus());
    QTest::keyClick(mute(), Qt::Key_Space);
    EXPECT_FALSE(project.tracks[1].muted);
}

TEST_F(AudioMixerTest, MuteTogglesTheTrack)
{
    QSignalSpy changed(&project, &Project::changed);
    mute()->click();
    EXPECT_TRUE(project.tracks[1].muted);
    EXPECT_EQ(changed.count(), 1);
    flush_deletes();
    EXPECT_TRUE(mute()->isChecked());
    mute()->click();
    EXPECT_FALSE(project.tracks[1].muted);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(project.undo_stack->count(), 0);
}

TEST_F(AudioMixerTest, StripOfAVanishedTrackIgnoresItsEdits)
{
    QSlider* s = slider();
    QCheckBox* m = mute();
    project.tracks.pop_back();  // no `changed`: the strip still stands
    QSignalSpy changed(&project, &Project::changed);
    drag_and_release(s, 10);
    m->setChecked(true);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.tracks[0].volume_pct, 100);
}

TEST_F(AudioMixerTest, StripEditsTheTrackItShowsAfterTheTracksChanged)
{
    Track a2 = project.tracks[1];
    a2.name = "A2";
    project.raw_append_track(a2);
    QSlider* s = sliders()[1];
    project.tracks.erase(project.tracks.begin() + 1);  // A1 goes; no rebuild yet
    drag_and_release(s, 40);
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[1].name, "A2");
    EXPECT_EQ(project.tracks[1].volume_pct, 40);
}

TEST_F(AudioMixerTest, NullProjectKeepsTheStripsShown)
{
    dock.set_project(nullptr);
    EXPECT_EQ(sliders().size(), 1);
    // Without a project a rebuild empties the dock and adds no stretch.
    dock.rebuild();
    EXPECT_TRUE(sliders().isEmpty());
    EXPECT_EQ(strips()->count(), 0);
}

}  // namespace
