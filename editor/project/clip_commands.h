// Undo commands that add, remove, replace, move and split clips.
#pragma once

#include "editor/project/project_types.h"

#include <QUndoCommand>

#include <vector>

namespace vexo::editor {

class Project;

// Each command keeps its own copies of the records it needs; redo re-reads the old
// values every time, and an index that no longer fits the clip list does nothing.

class AddCmd : public QUndoCommand {
public:
    AddCmd(Project* project, ProjectClip clip, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    ProjectClip clip;
    int index = -1;
};

class RemoveCmd : public QUndoCommand {
public:
    RemoveCmd(Project* project, int index, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    ProjectClip saved;
};

class ReplaceCmd : public QUndoCommand {
public:
    ReplaceCmd(Project* project, int index, ProjectClip new_clip, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    ProjectClip new_clip;
    ProjectClip old_clip;
};

// Reorders the clip list.
class MoveCmd : public QUndoCommand {
public:
    MoveCmd(Project* project, int from, int to, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int from;
    int to;
};

// Moves a clip to another track and timeline position.
class MoveClipCmd : public QUndoCommand {
public:
    MoveClipCmd(Project* project, int index, int new_track, double new_start, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    int new_track;
    int old_track = 0;
    double new_start;
    double old_start = 0.0;
};

// Splits a video clip in two at `offset` seconds from its start ("Split Clip").
class SplitCmd : public QUndoCommand {
public:
    SplitCmd(Project* project, int index, double offset);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    double offset;
    ProjectClip whole_clip;
    bool did_split = false;
};

// Empties the clip list and gives it back on undo, so that the commands below it meet
// the clips they were made for.
class ClearCmd : public QUndoCommand {
public:
    ClearCmd(Project* project, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    std::vector<ProjectClip> saved;
};

}  // namespace vexo::editor
