/*
 * Undo commands for the project's clip list. Each redo copies whatever it will overwrite or remove
 * before calling one of the project's raw_ edits, and its undo writes that copy back. Undo relies
 * on the list being as redo left it, which the undo stack's strict redo/undo order provides. Split
 * and Clear store whole clip records, so undo restores labels, transitions and every other field
 * with them.
 */
#include "editor/project/clip_commands.h"

#include "editor/project/project.h"

#include <utility>

namespace vexo::editor {

namespace {

// Clips keep this much of their source on each side of a split.
constexpr double kSplitMargin_s = 0.05;

// No bounds check: every caller first passes the index through clip_index_valid.
ProjectClip& clip_at(Project* project, int index)
{
    return project->clips[static_cast<std::size_t>(index)];
}

}  // namespace

AddCmd::AddCmd(Project* project, ProjectClip clip, const QString& text)
    : QUndoCommand(text), project(project), clip(std::move(clip))
{
}

void AddCmd::redo()
{
    // Taken before the append, so it is the slot the new clip lands in; for example, with 3 clips
    // it is 3, and undo removes index 3.
    index = static_cast<int>(project->clips.size());
    project->raw_append_clip(clip);
}

void AddCmd::undo()
{
    project->raw_remove_clip(index);
}

RemoveCmd::RemoveCmd(Project* project, int index, const QString& text)
    : QUndoCommand(text), project(project), index(index)
{
}

void RemoveCmd::redo()
{
    if (!project->clip_index_valid(index))
        return;
    saved = clip_at(project, index);
    project->raw_remove_clip(index);
}

void RemoveCmd::undo()
{
    project->raw_insert_clip(index, saved);
}

ReplaceCmd::ReplaceCmd(Project* project, int index, ProjectClip new_clip, const QString& text)
    : QUndoCommand(text), project(project), index(index), new_clip(std::move(new_clip))
{
}

void ReplaceCmd::redo()
{
    if (!project->clip_index_valid(index))
        return;
    old_clip = clip_at(project, index);
    project->raw_replace_clip(index, new_clip);
}

void ReplaceCmd::undo()
{
    project->raw_replace_clip(index, old_clip);
}

MoveCmd::MoveCmd(Project* project, int from, int to, const QString& text)
    : QUndoCommand(text), project(project), from(from), to(to)
{
}

void MoveCmd::redo()
{
    project->raw_move_clip(from, to);
}

void MoveCmd::undo()
{
    project->raw_move_clip(to, from);
}

MoveClipCmd::MoveClipCmd(Project* project, int index, int new_track, double new_start,
                         const QString& text)
    : QUndoCommand(text), project(project), index(index), new_track(new_track), new_start(new_start)
{
}

void MoveClipCmd::redo()
{
    if (!project->clip_index_valid(index))
        return;
    // Only the track and timeline start change; the rest of the record is copied through unchanged
    // so raw_replace_clip keeps it.
    ProjectClip clip = clip_at(project, index);
    old_track = clip.track_idx;
    old_start = clip.timeline_start;
    clip.track_idx = new_track;
    clip.timeline_start = new_start;
    project->raw_replace_clip(index, std::move(clip));
}

void MoveClipCmd::undo()
{
    if (!project->clip_index_valid(index))
        return;
    ProjectClip clip = clip_at(project, index);
    clip.track_idx = old_track;
    clip.timeline_start = old_start;
    project->raw_replace_clip(index, std::move(clip));
}

SplitCmd::SplitCmd(Project* project, int index, double offset)
    : QUndoCommand(QStringLiteral("Split Clip")), project(project), index(index), offset(offset)
{
}

void SplitCmd::redo()
{
    // Reset on every redo, so an undo after a redo that made no split leaves the list alone.
    did_split = false;
    if (!project->clip_index_valid(index))
        return;
    whole_clip = clip_at(project, index);
    if (whole_clip.kind != kind_code(ClipKind::Video))
        return;
    // With t_in 2.0, t_out 10.0 and offset 3.0, split_s is 5.0 and passes 2.05 < 5.0 < 9.95: the
    // parts cover 2.0–5.0 and 5.0–10.0. An offset of 0.03 gives 2.03 and is refused; a NaN offset
    // also fails the negated test.
    const double split_s = whole_clip.t_in + offset;
    if (!(whole_clip.t_in + kSplitMargin_s < split_s &&
          split_s < whole_clip.t_out - kSplitMargin_s))
        return;

    ProjectClip first = whole_clip;
    first.t_out = split_s;
    first.label += " (A)";
    // Both parts start where the whole clip started; the graph joins equal starts in
    // list order, so the second part follows the first with a hard cut.
    ProjectClip second = whole_clip;
    second.t_in = split_s;
    second.label += " (B)";
    second.transition_in = kind_code(TransitionKind::None);

    project->raw_replace_clip(index, std::move(first));
    project->raw_insert_clip(index + 1, std::move(second));
    did_split = true;
}

void SplitCmd::undo()
{
    if (!did_split)
        return;
    // The second part sits at index + 1 only while the list is as redo left it.
    project->raw_remove_clip(index + 1);
    project->raw_replace_clip(index, whole_clip);
}

ClearCmd::ClearCmd(Project* project, const QString& text) : QUndoCommand(text), project(project) {}

void ClearCmd::redo()
{
    // Copied on every redo, so a redo after an undo saves the list as it is then.
    saved = project->clips;
    project->clear_clips();
}

void ClearCmd::undo()
{
    project->raw_set_clips(saved);
}

}  // namespace vexo::editor
