// Undo commands that add and remove tracks.
#pragma once

#include "editor/project/project_types.h"

#include <QUndoCommand>

namespace vexo::editor {

class Project;

class AddTrackCmd : public QUndoCommand {
public:
    AddTrackCmd(Project* project, Track track, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    Track track;
    int index = -1;
};

// Clips keep their track_idx values when their track goes away.
class RemoveTrackCmd : public QUndoCommand {
public:
    RemoveTrackCmd(Project* project, int index, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    Track saved;
};

}  // namespace vexo::editor
