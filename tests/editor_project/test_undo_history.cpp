// Long random editing sessions: edits, New Project, opened clips, project loads, undo and
// redo in any order never leave a dangling reference, and every undo or redo brings back
// exactly the clips of that step.
#include "project_fixtures.h"
#include "support/project_history.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <random>

using namespace vexo::editor;

namespace {

class Session {
public:
    Session(Project& project, unsigned seed, const std::filesystem::path& folder)
        : project(project), ladder(project), random(seed), folder(folder)
    {
    }

    // One random step; false with a message when a check failed.
    ::testing::AssertionResult step(int n)
    {
        pushed_at = project.undo_stack->index();
        const int op = pick(0, 11);
        bool restarted = false;
        switch (op) {
            case 0:  // New Project
                project.remove_all_clips("New Project");
                break;
            case 1:  // a clip opened in the window: its own pair replaces every clip
                project.remove_all_clips("Close Clips");
                note_push();
                add_pair("Open Clip");
                break;
            case 2:
                add_pair("Import Clip");
                break;
            case 3:
                project.remove_clip(any_index(), "Remove Clip");
                break;
            case 4:
                if (project.clip_index_valid(any_index())) {
                    const int i = any_index();
                    if (project.clip_index_valid(i)) {
                        ProjectClip trimmed = project.clips[static_cast<std::size_t>(i)];
                        trimmed.t_in = pick(0, 5) * 0.5;
                        trimmed.t_out = trimmed.t_in + 0.5 + pick(0, 10);
                        project.replace_clip(i, trimmed, "Trim Clip");
                    }
                }
                break;
            case 5:
                project.move_clip(any_index(), pick(0, static_cast<int>(project.tracks.size()) - 1),
                                  pick(0, 40) * 0.25, "Move Clip");
                break;
            case 6:
                project.split_clip(any_index(), pick(-2, 12) * 0.5);
                break;
            case 7:
                project.detach_audio(any_index(), "Detach Audio");
                break;
            case 8: {  // save, then load this file or an earlier one
                const auto file = folder / ("p" + std::to_string(pick(0, 3)) + ".vexoproj");
                if (pick(0, 1) == 0)
                    project.save(file);
                if (project.load(file))
                    restarted = true;
                break;
            }
            case 9:
            case 10:
                for (int k = pick(1, 4); k > 0; --k)
                    project.undo_stack->undo();
                break;
            default:
                for (int k = pick(1, 4); k > 0; --k)
                    project.undo_stack->redo();
                break;
        }
        if (restarted)
            ladder.restart();
        else if (op < 9)
            note_push();
        pushed_at = project.undo_stack->index();
        if (auto refs = vexo::test::references_valid(project); !refs)
            return refs << " after step " << n << " (operation " << op << ")";
        if (auto same = ladder.matches(); !same)
            return same << " after step " << n << " (operation " << op << ")";
        return ::testing::AssertionSuccess();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Mostly a clip of the list, now and then one past either end.
    int any_index() { return pick(-1, static_cast<int>(project.clips.size())); }

    void add_pair(const char* text)
    {
        ProjectClip clip = vexo::test::make_clip("c" + std::to_string(pick(0, 99)), 0.0,
                                                 1.0 + pick(0, 20), 0, pick(0, 20) * 0.5);
        clip.link_group = ++project.last_link_group;
        project.add_clip(clip, text);
        note_push();
        clip.track_idx = 1;
        project.add_clip(clip, QString(text) + " Audio");
    }

    // Records the new state when the last operation pushed a step.
    void note_push()
    {
        if (project.undo_stack->index() != pushed_at)
            ladder.pushed();
        pushed_at = project.undo_stack->index();
    }

    Project& project;
    vexo::test::HistoryLadder ladder;
    int pushed_at = 0;
    std::mt19937 random;
    std::filesystem::path folder;
};

}  // namespace

TEST(UndoHistory, RandomSessionsKeepEveryReferenceAndStepExact)
{
    vexo::test::TempDir dir;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Project project;
        Session session(project, seed, dir.path());
        for (int n = 0; n < 1500; ++n)
            ASSERT_TRUE(session.step(n)) << "seed " << seed;
    }
}

TEST(UndoHistory, NewProjectIsOneStepThatUndoBringsBack)
{
    Project project;
    project.add_clip(vexo::test::make_clip("a", 0, 4), "Open Clip");
    project.add_clip(vexo::test::make_clip("a", 0, 4, 1), "Open Clip Audio");
    project.remove_all_clips("New Project");
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(project.undo_stack->count(), 3);
    EXPECT_EQ(project.undo_stack->text(2), "New Project");
    // Older steps meet the clips they were made for.
    project.undo_stack->undo();
    project.undo_stack->undo();
    ASSERT_EQ(project.clips.size(), 1u);
    EXPECT_EQ(project.clips[0].track_idx, 0);
    project.undo_stack->redo();
    project.undo_stack->redo();
    EXPECT_TRUE(project.clips.empty());
    // An empty project pushes nothing.
    project.remove_all_clips("New Project");
    EXPECT_EQ(project.undo_stack->count(), 3);
}
