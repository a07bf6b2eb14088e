/*
 * Undo commands that add and remove a track through Project's raw_ track methods; each keeps the
 * index it touched so that undo works on that same position.
 */
#include "editor/project/track_commands.h"

#include "editor/project/project.h"

#include <utility>

namespace vexo::editor {

AddTrackCmd::AddTrackCmd(Project* project, Track track, const QString& text)
    : QUndoCommand(text), project(project), track(std::move(track))
{
}

void AddTrackCmd::redo()
{
    // The size before appending is the index the new track will have.
    index = static_cast<int>(project->tracks.size());
    project->raw_append_track(track);
}

void AddTrackCmd::undo()
{
    project->raw_remove_track(index);
}

RemoveTrackCmd::RemoveTrackCmd(Project* project, int index, const QString& text)
    : QUndoCommand(text), project(project), index(index)
{
}

void RemoveTrackCmd::redo()
{
    if (!project->track_index_valid(index))
        return;
    // The copy is taken at redo time, so undo puts back the track as it was, uid included.
    saved = project->tracks[static_cast<std::size_t>(index)];
    project->raw_remove_track(index);
}

void RemoveTrackCmd::undo()
{
    project->raw_insert_track(index, saved);
}

}  // namespace vexo::editor
