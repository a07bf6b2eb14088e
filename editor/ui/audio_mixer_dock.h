// The dock with one gain and mute strip per audio track (hidden at start).
#pragma once

#include <QDockWidget>

class QHBoxLayout;

namespace vexo::editor {

class Project;

// Strips are rebuilt from the project on every `changed`; each is bound to its track's
// uid. A gain the user sets (a drag once the handle is let go) or a toggled "M" writes the
// track in place and emits `changed` when the value differs; no undo step.
class AudioMixerDock : public QDockWidget {
    Q_OBJECT

public:
    explicit AudioMixerDock(QWidget* parent = nullptr);

    // Stores p; a non-null p gets its `changed` connected to `rebuild` and is shown at
    // once. A null p leaves the strips on screen.
    void set_project(Project* p);
    void rebuild();

private:
    Project* project = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* strips_layout = nullptr;
};

}  // namespace vexo::editor
