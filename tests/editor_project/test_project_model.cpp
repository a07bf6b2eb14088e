/*
 * Tests the in-memory project model: record defaults and copies, a new Project's state, and undo
 * ladders. A ladder pushes commands, undoes them all and redoes them all, checking the state, the
 * undo text and the `changed` count at each rung. Further tests pin split_clip's refusals, which
 * still leave an empty undo step. They also cover pushes with bad indices, which leave no step and
 * emit nothing, raw mutators, which bypass the stack and emit only on a real change, and old
 * commands undone after the clip list was cleared outside the stack.
 */
#include "editor/project/clip_commands.h"
#include "editor/project/project.h"
#include "project_fixtures.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using vexo::editor::ClipKind;
using vexo::editor::kind_code;
using vexo::editor::Project;
using vexo::editor::ProjectClip;
using vexo::editor::Track;
using vexo::editor::TrackKind;
using vexo::editor::TransitionKind;
using vexo::test::ChangeCounter;
using vexo::test::describe;
using vexo::test::make_clip;

namespace {

TEST(Records, DefaultsAreANeutralUnlinkedVideoClipAndAVideoTrack)
{
    // A default clip is a video clip with neutral picture settings (brightness 0, contrast and
    // saturation 1), full volume and link group 0, which means unlinked.
    const ProjectClip c;
    EXPECT_EQ(c.kind, kind_code(ClipKind::Video));
    EXPECT_TRUE(c.source.empty());
    EXPECT_EQ(c.t_in, 0.0);
    EXPECT_EQ(c.t_out, 0.0);
    EXPECT_EQ(c.transition_in, kind_code(TransitionKind::None));
    EXPECT_EQ(c.transition_dur, 0.5);
    EXPECT_FALSE(c.mute_audio);
    EXPECT_EQ(c.volume_pct, 100);
    EXPECT_EQ(c.track_idx, 0);
    EXPECT_EQ(c.timeline_start, 0.0);
    EXPECT_EQ(c.link_group, 0);
    EXPECT_EQ(c.effects.brightness, 0.0);
    EXPECT_EQ(c.effects.contrast, 1.0);
    EXPECT_EQ(c.effects.saturation, 1.0);
    EXPECT_EQ(c.effects.scale_h, 0);
    EXPECT_FALSE(c.effects.ken_burns);
    EXPECT_EQ(c.effects.ken_burns_zoom_to, 1.2);
    EXPECT_TRUE(c.effects.lut_path.empty());
    EXPECT_EQ(c.transform.scale_x, 1.0);
    EXPECT_EQ(c.transform.scale_y, 1.0);
    EXPECT_EQ(c.transform.opacity, 1.0);
    EXPECT_EQ(c.transform.z_order, 0);
    EXPECT_EQ(c.text_overlay.font_family, "Arial");
    EXPECT_EQ(c.text_overlay.font_size, 48);
    EXPECT_EQ(c.text_overlay.color_hex, "#FFFFFF");
    EXPECT_TRUE(c.text_overlay.box_color.empty());
    EXPECT_EQ(c.text_overlay.box_alpha, 128);
    EXPECT_EQ(c.text_overlay.border_w, 0);

    const Track t;
    EXPECT_EQ(t.kind, kind_code(TrackKind::Video));
    EXPECT_TRUE(t.name.empty());
    EXPECT_FALSE(t.muted || t.solo || t.locked);
    EXPECT_EQ(t.height_px, 36);
    EXPECT_EQ(t.volume_pct, 100);
}

TEST(Records, CopiesAreIndependentAndKeepUnknownTransitionCodes)
{
    ProjectClip original = make_clip("orig", 1.0, 2.0);
    original.text_overlay.text = "hello";
    original.effects.lut_path = "/luts/a.cube";
    original.transition_in = 7;

    // Changes to the copy's strings and nested records leave the original as it was, and the
    // unknown transition code 7 is copied unchanged.
    ProjectClip copy = original;
    copy.label += "-changed";
    copy.text_overlay.text = "bye";
    copy.effects.lut_path = "/luts/b.cube";
    copy.source = "/other.mp4";
    EXPECT_EQ(original.label, "orig");
    EXPECT_EQ(original.text_overlay.text, "hello");
    EXPECT_EQ(original.effects.lut_path, "/luts/a.cube");
    EXPECT_EQ(original.source, "/media/orig.mp4");
    EXPECT_EQ(copy.transition_in, 7);

    const ProjectClip moved = std::move(copy);
    EXPECT_EQ(moved.label, "orig-changed");
    EXPECT_TRUE(copy.label.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(copy.source.empty());
}

TEST(Project, NewProjectHasTwoDefaultTracksAndNothingElse)
{
    Project project(nullptr);
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[0].name, "V1");
    EXPECT_EQ(project.tracks[0].kind, kind_code(TrackKind::Video));
    EXPECT_EQ(project.tracks[1].name, "A1");
    EXPECT_EQ(project.tracks[1].kind, kind_code(TrackKind::Audio));
    EXPECT_EQ(project.tracks[1].height_px, 36);
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(project.canvas_w, 1920);
    EXPECT_EQ(project.canvas_h, 1080);
    EXPECT_EQ(project.last_link_group, 0);
    EXPECT_EQ(project.undo_stack->count(), 0);
    // The undo stack is a Qt child of the project, so it is destroyed with it.
    EXPECT_EQ(project.undo_stack->parent(), &project);
}

TEST(Project, DestructionWithAHistoryEmitsNothing)
{
    int emitted = 0;
    {
        Project project(nullptr);
        project.add_clip(make_clip("A", 0, 1), "Open Clip");
        // Connected after the push, so only emissions made while the project and its history are
        // torn down would count.
        QObject::connect(&project, &Project::changed, [&emitted] { ++emitted; });
    }
    EXPECT_EQ(emitted, 0);
}

// One push operation of a ladder, the state it leaves and the `changed` count that the
// push, its undo and its redo each emit. `after_redo` is for commands whose redo does
// not repeat the push exactly.
struct Step {
    // The undo text that the step must leave at its position on the stack.
    QString text;
    std::function<void(Project&)> push;
    // describe() output expected right after the push.
    std::string after;
    // Expected `changed` count for the push, and again for its undo and its redo.
    int emits;
    std::optional<std::string> after_redo = std::nullopt;
};

// Pushes every step, then walks down by undo and back up by redo, checking the state,
// the undo text and the number of `changed` emissions at every rung.
void run_ladder(Project& project, const std::vector<Step>& steps)
{
    // Created before any step, so each take() counts only the current rung.
    ChangeCounter counter(project);
    // states[0] is the state before any step and states[i+1] the state after step i, so undoing
    // step i must restore states[i].
    std::vector<std::string> states{describe(project)};
    // The offset lets a ladder run on a project whose stack already holds steps.
    const int base = project.undo_stack->count();
    for (const Step& step : steps) {
        step.push(project);
        EXPECT_EQ(describe(project), step.after) << "push " << step.text.toStdString();
        EXPECT_EQ(counter.take(), step.emits) << "push " << step.text.toStdString();
        states.push_back(describe(project));
    }
    ASSERT_EQ(project.undo_stack->count(), base + static_cast<int>(steps.size()));
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(project.undo_stack->text(base + static_cast<int>(i)), steps[i].text);

    // i-- > 0 walks i from the last step down to 0.
    for (std::size_t i = steps.size(); i-- > 0;) {
        project.undo_stack->undo();
        EXPECT_EQ(describe(project), states[i]) << "undo " << steps[i].text.toStdString();
        EXPECT_EQ(counter.take(), steps[i].emits) << "undo " << steps[i].text.toStdString();
    }
    for (const Step& step : steps) {
        project.undo_stack->redo();
        // Uses after_redo where a command's redo gives a different state from its first push.
        EXPECT_EQ(describe(project), step.after_redo.value_or(step.after))
            << "redo " << step.text.toStdString();
        EXPECT_EQ(counter.take(), step.emits) << "redo " << step.text.toStdString();
    }
}

TEST(UndoLadder, AddReorderReplaceRemoveClips)
{
    Project project(nullptr);
    ProjectClip x = make_clip("X", 5, 6, 1, 9.5);
    // Each push here emits 2, which matches one emission for the edit plus one for the stack's
    // index change; compare the 1 of the empty split step below. reorder_clip(0, 2) moves A to the
    // last index, and replace_clip puts the whole record X in place of C.
    run_ladder(
        project,
        {
            {"Add A", [](Project& p) { p.add_clip(make_clip("A", 0, 1), "Add A"); },
             "A t0@0 [0-1] g0 x0 | tracks: V1/v A1/a", 2},
            {"Add B", [](Project& p) { p.add_clip(make_clip("B", 1, 3, 0, 1), "Add B"); },
             "A t0@0 [0-1] g0 x0 | B t0@1 [1-3] g0 x0 | tracks: V1/v A1/a", 2},
            {"Add C", [](Project& p) { p.add_clip(make_clip("C", 0, 2, 1), "Add C"); },
             "A t0@0 [0-1] g0 x0 | B t0@1 [1-3] g0 x0 | C t1@0 [0-2] g0 x0 | tracks: V1/v A1/a", 2},
            {"Reorder", [](Project& p) { p.reorder_clip(0, 2, "Reorder"); },
             "B t0@1 [1-3] g0 x0 | C t1@0 [0-2] g0 x0 | A t0@0 [0-1] g0 x0 | tracks: V1/v A1/a", 2},
            {"Replace", [x](Project& p) { p.replace_clip(1, x, "Replace"); },
             "B t0@1 [1-3] g0 x0 | X t1@9.5 [5-6] g0 x0 | A t0@0 [0-1] g0 x0 | tracks: V1/v A1/a",
             2},
            {"Remove Clip", [](Project& p) { p.remove_clip(0, "Remove Clip"); },
             "X t1@9.5 [5-6] g0 x0 | A t0@0 [0-1] g0 x0 | tracks: V1/v A1/a", 2},
        });
}

TEST(UndoLadder, MoveAndSplitClips)
{
    Project project(nullptr);
    ProjectClip clip = make_clip("Clip", 2.0, 12.0, 0, 5.0);
    clip.transition_in = kind_code(TransitionKind::Fade);
    ProjectClip text = make_clip("Title", 0, 4);
    text.kind = kind_code(ClipKind::Text);
    project.raw_append_clip(clip);
    project.raw_append_clip(text);

    int split_result = 0;
    // move_clip puts Title on track 3, which does not exist, unchecked. The first split cuts at
    // source time 2+4 = 6, and the fade stays with part A. Offset 5.96 leaves 0.04 s to B's end,
    // so nothing changes. Offset 1.5 cuts B at 6+1.5 = 7.5, and each part gets a second suffix.
    // Real splits emit 3.
    run_ladder(
        project,
        {
            {"Move Clip", [](Project& p) { p.move_clip(1, 3, 7.25, "Move Clip"); },
             "Clip t0@5 [2-12] g0 x1 | Title t3@7.25 [0-4] g0 x0 | tracks: V1/v A1/a", 2},
            // Both parts keep the whole clip's start; the second part starts with a hard cut.
            {"Split Clip", [&](Project& p) { split_result = p.split_clip(0, 4.0); },
             "Clip (A) t0@5 [2-6] g0 x1 | Clip (B) t0@5 [6-12] g0 x0 | "
             "Title t3@7.25 [0-4] g0 x0 | tracks: V1/v A1/a",
             3},
            // Inside the 0.05 s margin: an undo step that changes nothing.
            {"Split Clip", [&](Project& p) { split_result = p.split_clip(1, 5.96); },
             "Clip (A) t0@5 [2-6] g0 x1 | Clip (B) t0@5 [6-12] g0 x0 | "
             "Title t3@7.25 [0-4] g0 x0 | tracks: V1/v A1/a",
             1},
            {"Split Clip", [&](Project& p) { split_result = p.split_clip(1, 1.5); },
             "Clip (A) t0@5 [2-6] g0 x1 | Clip (B) (A) t0@5 [6-7.5] g0 x0 | "
             "Clip (B) (B) t0@5 [7.5-12] g0 x0 | Title t3@7.25 [0-4] g0 x0 | tracks: V1/v A1/a",
             3},
        });
    // The last split cut the clip at index 1, so its second part is at index 2.
    EXPECT_EQ(split_result, 2);
}

TEST(UndoLadder, DetachAndRelinkHandOutFreshGroups)
{
    Project project(nullptr);
    project.raw_append_clip(make_clip("V", 0, 2, 0, 0, 4));
    project.raw_append_clip(make_clip("A", 0, 2, 1, 0, 4));
    project.last_link_group = 4;
    // Detach zeroes only A's group. Relink takes last_link_group+1 = 5, and Relink self takes 6.
    // After both are undone the counter stays at 6, so the redos take 7 and 8. Relink steps emit 3
    // rather than 2.
    run_ladder(project, {
                            {"Detach Audio", [](Project& p) { p.detach_audio(1, "Detach Audio"); },
                             "V t0@0 [0-2] g4 x0 | A t1@0 [0-2] g0 x0 | tracks: V1/v A1/a", 2},
                            // Redo after undo takes a new number: the counter is never lowered.
                            {"Relink", [](Project& p) { p.relink_clips(0, 1, "Relink"); },
                             "V t0@0 [0-2] g5 x0 | A t1@0 [0-2] g5 x0 | tracks: V1/v A1/a", 3,
                             "V t0@0 [0-2] g7 x0 | A t1@0 [0-2] g7 x0 | tracks: V1/v A1/a"},
                            {"Relink self", [](Project& p) { p.relink_clips(0, 0, "Relink self"); },
                             "V t0@0 [0-2] g6 x0 | A t1@0 [0-2] g5 x0 | tracks: V1/v A1/a", 3,
                             "V t0@0 [0-2] g8 x0 | A t1@0 [0-2] g7 x0 | tracks: V1/v A1/a"},
                        });
    // Four groups were handed out after 4, by two pushes and two redos.
    EXPECT_EQ(project.last_link_group, 8);
}

TEST(UndoLadder, AddAndRemoveTracksLeaveClipTrackIndicesAlone)
{
    Project project(nullptr);
    project.raw_append_clip(make_clip("A", 0, 1, 1));
    // After V1 is removed, A still has track_idx 1, which now refers to V2 ✓; removing index 1
    // then leaves A pointing past the single remaining track.
    run_ladder(
        project,
        {
            {"Add Track",
             [](Project& p) { p.add_track(kind_code(TrackKind::Video), "V2 ✓", "Add Track"); },
             "A t1@0 [0-1] g0 x0 | tracks: V1/v A1/a V2 ✓/v", 2},
            {"Remove Track", [](Project& p) { p.remove_track(0, "Remove Track"); },
             "A t1@0 [0-1] g0 x0 | tracks: A1/a V2 ✓/v", 2},
            {"Remove Track", [](Project& p) { p.remove_track(1, "Remove Track"); },
             "A t1@0 [0-1] g0 x0 | tracks: A1/a", 2},
        });
}

TEST(Project, SplitOfTheWorkedExampleReturnsTheSecondPartsIndex)
{
    Project project(nullptr);
    project.raw_append_clip(make_clip("First", 0, 1));
    project.raw_append_clip(make_clip("Clip", 2.0, 12.0, 0, 5.0));
    // Splitting the clip at index 1 puts its second part at index 2; the part labels get " (A)"
    // and " (B)".
    EXPECT_EQ(project.split_clip(1, 4.0), 2);
    ASSERT_EQ(project.clips.size(), 3u);
    EXPECT_EQ(project.clips[1].label, "Clip (A)");
    EXPECT_EQ(project.clips[2].label, "Clip (B)");
    EXPECT_EQ(project.clips[2].source, project.clips[1].source);
}

TEST(Project, SplitThatCannotSplitLeavesAnEmptyUndoStep)
{
    ProjectClip text = make_clip("Title", 2.0, 12.0);
    text.kind = kind_code(ClipKind::Text);
    struct Case {
        const char* name;
        ProjectClip clip;
        int index;
        double offset;
    };
    // The margin is 0.05 s and includes its bound: an offset at or within 0.05 of either end is
    // refused. Text clips and out-of-range indices are refused too.
    const Case cases[] = {
        {"inside start margin", make_clip("Clip", 2.0, 12.0, 0, 5.0), 0, 0.04},
        {"inside end margin", make_clip("Clip", 2.0, 12.0, 0, 5.0), 0, 9.96},
        {"exactly on the margin", make_clip("Clip", 2.0, 12.0, 0, 5.0), 0, 0.05},
        {"negative offset", make_clip("Clip", 2.0, 12.0, 0, 5.0), 0, -3.0},
        {"text clip", text, 0, 4.0},
        {"index past the end", make_clip("Clip", 2.0, 12.0, 0, 5.0), 1, 4.0},
        {"negative index", make_clip("Clip", 2.0, 12.0, 0, 5.0), -1, 4.0},
    };
    for (const Case& c : cases) {
        Project project(nullptr);
        project.raw_append_clip(c.clip);
        const std::string before = describe(project);
        ChangeCounter counter(project);
        EXPECT_EQ(project.split_clip(c.index, c.offset), -1) << c.name;
        EXPECT_EQ(describe(project), before) << c.name;
        // A refused split still pushes a "Split Clip" step, and the single emission matches the
        // stack's index change alone.
        EXPECT_EQ(counter.take(), 1) << c.name;
        ASSERT_EQ(project.undo_stack->count(), 1) << c.name;
        EXPECT_EQ(project.undo_stack->text(0), "Split Clip") << c.name;
    }
}

TEST(Project, PushWithInvalidIndexDoesNothing)
{
    // With two clips and two tracks, index 2 is one past the end. Reordering to the same index is
    // refused, and so is relinking with index 5.
    const std::pair<const char*, std::function<void(Project&)>> cases[] = {
        {"remove at size", [](Project& p) { p.remove_clip(2, "x"); }},
        {"remove negative", [](Project& p) { p.remove_clip(-1, "x"); }},
        {"replace at size", [](Project& p) { p.replace_clip(2, ProjectClip{}, "x"); }},
        {"detach at size", [](Project& p) { p.detach_audio(2, "x"); }},
        {"move at size", [](Project& p) { p.move_clip(2, 0, 1.0, "x"); }},
        {"reorder to same", [](Project& p) { p.reorder_clip(1, 1, "x"); }},
        {"reorder to size", [](Project& p) { p.reorder_clip(0, 2, "x"); }},
        {"relink with invalid", [](Project& p) { p.relink_clips(0, 5, "x"); }},
        {"remove track at size", [](Project& p) { p.remove_track(2, "x"); }},
    };
    for (const auto& [name, push] : cases) {
        Project project(nullptr);
        project.raw_append_clip(make_clip("A", 0, 1));
        project.raw_append_clip(make_clip("B", 0, 1));
        const std::string before = describe(project);
        ChangeCounter counter(project);
        push(project);
        EXPECT_EQ(describe(project), before) << name;
        EXPECT_EQ(counter.take(), 0) << name;
        EXPECT_EQ(project.undo_stack->count(), 0) << name;
    }
}

TEST(Project, MoveClipTakesUncheckedTrackAndStart)
{
    Project project(nullptr);
    project.raw_append_clip(make_clip("A", 0, 1));
    // Neither the track index nor the start is checked against the tracks or against zero.
    project.move_clip(0, 9, -2.5, "Move Clip");
    EXPECT_EQ(project.clips[0].track_idx, 9);
    EXPECT_EQ(project.clips[0].timeline_start, -2.5);
}

TEST(Project, RawMutatorsEmitOnlyWhenTheyChangeSomething)
{
    Project project(nullptr);
    ChangeCounter counter(project);
    project.raw_append_clip(make_clip("A", 0, 1));
    project.raw_append_clip(make_clip("B", 0, 1));
    // Inserting at index == size appends, so 4 emissions for 4 clips.
    project.raw_insert_clip(2, make_clip("C", 0, 1));  // index == size appends
    project.raw_insert_clip(0, make_clip("Z", 0, 1));
    EXPECT_EQ(counter.take(), 4);
    // Taking Z from index 0 to index 3 gives A, B, C, Z.
    project.raw_move_clip(0, 3);  // Z ends at index 3
    EXPECT_EQ(counter.take(), 1);
    EXPECT_EQ(describe(project).substr(0, 1), "A");
    EXPECT_EQ(project.clips[3].label, "Z");

    // Each of these is out of range or a no-op and emits nothing. raw_insert_clip accepts index ==
    // size, but raw_move_clip to index 4 of 4 clips does not.
    project.raw_insert_clip(5, ProjectClip{});
    project.raw_insert_clip(-1, ProjectClip{});
    project.raw_move_clip(1, 1);
    project.raw_move_clip(0, 4);
    project.raw_remove_clip(4);
    project.raw_replace_clip(-1, ProjectClip{});
    project.raw_remove_track(2);
    project.raw_insert_track(3, Track{});
    EXPECT_EQ(counter.take(), 0);
    EXPECT_EQ(project.clips.size(), 4u);
    EXPECT_EQ(project.tracks.size(), 2u);

    project.raw_append_track(Track{});
    project.raw_insert_track(0, Track{});
    project.raw_remove_track(3);
    // The track count goes 2, 3, 4, 3 with one emission each.
    EXPECT_EQ(counter.take(), 3);

    // clear_clips empties only the clips and leaves the tracks.
    project.clear_clips();
    project.clear_clips();  // emits even when there is nothing to clear
    EXPECT_EQ(counter.take(), 2);
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(project.tracks.size(), 3u);
}

TEST(Project, OldCommandsDoNothingOutsideAListEmptiedBehindTheirBack)
{
    Project project(nullptr);
    project.raw_append_clip(make_clip("A", 0, 1));
    project.raw_append_clip(make_clip("B", 0, 1));
    project.raw_append_clip(make_clip("C", 0, 1));
    // replace_clip and remove_clip each push a step that stores index 2.
    project.replace_clip(2, make_clip("X", 0, 1), "Trim Clip");
    project.remove_clip(2, "Remove Clip");
    project.clear_clips();  // New Project: no undo step

    ChangeCounter counter(project);
    // Both undos find index 2 outside the empty list and leave the clips alone, yet each still
    // emits once.
    project.undo_stack->undo();  // re-insert at 2 in an empty list: out of range
    project.undo_stack->undo();  // replace at 2: out of range
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(counter.take(), 2);  // the index changes only
}

}  // namespace
