// The dock that shows and edits the properties of the selected clip or track.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QDockWidget>
#include <QString>

#include <functional>

class QVBoxLayout;

namespace vexo::editor {

class Project;
struct ProjectClip;
struct Track;

// The panel is built from the project when the selection changes and is not refreshed
// on `changed`: it keeps the values of the last selection until the next one. Each clip
// control makes one undo step by copying the project's current clip, changing one field
// and replacing the clip; track controls write the track in place (no undo step).
class InspectorDock : public QDockWidget {
    Q_OBJECT

public:
    explicit InspectorDock(QWidget* parent = nullptr);

    // Stores the pointer only; the dock does not follow the project's `changed`.
    void set_project(Project* p);
    // Where this widget's choosers and message boxes go: the real dialogs unless a test
    // gives another. Not owned; it outlives the widget.
    void set_dialog_host(DialogHost& host);

public slots:
    void on_clip_selected(int clip_idx);
    void on_track_selected(int track_idx);

private:
    void rebuild_for_video(int i);
    void rebuild_for_text(int i);
    void rebuild_for_track(int t);
    void show_placeholder();
    void clear_panel();
    QWidget* make_slider_row(QWidget* parent, const QString& label, int min, int max, int value,
                             std::function<void(int)> on_change,
                             std::function<void(int)> on_release);
    void edit_clip(int i, const std::function<void(ProjectClip&)>& setter, const QString& text);
    void edit_track(int t, const std::function<void(Track&)>& setter);

    Project* project = nullptr;
    DialogHost* dialogs = &real_dialogs();
    int clip_idx = -1;   // recorded only
    int track_idx = -1;  // recorded only
    QWidget* content = nullptr;
    QVBoxLayout* content_layout = nullptr;
};

}  // namespace vexo::editor
