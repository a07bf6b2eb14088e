// Undo commands that detach a clip from its link group or link two clips.
#pragma once

#include <QUndoCommand>

namespace vexo::editor {

class Project;

class DetachAudioCmd : public QUndoCommand {
public:
    DetachAudioCmd(Project* project, int index, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int index;
    int old_link_group = 0;
};

// Every redo hands out a fresh group number; undo never lowers the counter.
class RelinkCmd : public QUndoCommand {
public:
    RelinkCmd(Project* project, int first, int second, const QString& text);
    void redo() override;
    void undo() override;

    Project* project;
    int first;
    int second;
    int old_first = 0;
    int old_second = 0;
    int group = 0;
};

}  // namespace vexo::editor
