/*
 * Undo commands that change clips' link groups. Each redo reads the clips' current groups, then
 * writes new ones through set_link_group; each undo writes the old ones back. Every write goes
 * through Project::raw_replace_clip, so the clip keeps its uid and `changed` is emitted once per
 * clip written.
 */
#include "editor/project/link_commands.h"

#include "editor/project/project.h"

#include <utility>

namespace vexo::editor {

namespace {

// Works on a copy because clips change only through the raw mutators; the index must be valid, and
// every caller checks it first.
void set_link_group(Project* project, int index, int group)
{
    ProjectClip clip = project->clips[static_cast<std::size_t>(index)];
    clip.link_group = group;
    project->raw_replace_clip(index, std::move(clip));
}

}  // namespace

DetachAudioCmd::DetachAudioCmd(Project* project, int index, const QString& text)
    : QUndoCommand(text), project(project), index(index)
{
}

void DetachAudioCmd::redo()
{
    if (!project->clip_index_valid(index))
        return;
    // Read on every redo, so an undo restores what stood before this particular redo.
    old_link_group = project->clips[static_cast<std::size_t>(index)].link_group;
    set_link_group(project, index, 0);
}

void DetachAudioCmd::undo()
{
    if (project->clip_index_valid(index))
        set_link_group(project, index, old_link_group);
}

RelinkCmd::RelinkCmd(Project* project, int first, int second, const QString& text)
    : QUndoCommand(text), project(project), first(first), second(second)
{
}

void RelinkCmd::redo()
{
    if (!project->clip_index_valid(first) || !project->clip_index_valid(second))
        return;
    old_first = project->clips[static_cast<std::size_t>(first)].link_group;
    old_second = project->clips[static_cast<std::size_t>(second)].link_group;
    // The counter is raised before either clip is written, so both get the same new number.
    group = ++project->last_link_group;
    set_link_group(project, first, group);
    set_link_group(project, second, group);
}

void RelinkCmd::undo()
{
    // Both indices are checked again because the clips may have changed since redo.
    if (!project->clip_index_valid(first) || !project->clip_index_valid(second))
        return;
    set_link_group(project, first, old_first);
    set_link_group(project, second, old_second);
}

}  // namespace vexo::editor
