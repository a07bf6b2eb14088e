// The dock that shows and edits the properties of the selected clip or track.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QDockWidget>
#include <QString>

#include <cstdint>
#include <functional>

class QVBoxLayout;

namespace vexo::editor {

class Project;
struct ProjectClip;
struct Track;

// The panel is built from the project when the selection changes; it keeps the values of
// the last selection until the next one. Its controls are bound to the clip or track
// itself (its uid), not to the index it had, so an edit reaches the clip shown wherever
// other edits moved it; when that clip or track leaves the project the placeholder comes
// back. Each clip control makes one undo step by copying the project's current clip,
// changing one field and replacing the clip; track controls write the track in place (no
// undo step).
class InspectorDock : public QDockWidget {
    Q_OBJECT

public:
    explicit InspectorDock(QWidget* parent = nullptr);

    // Follows the project's `changed` to notice a shown clip or track that is gone.
    void set_project(Project* p);
    // Where this widget's choosers and message boxes go: the real dialogs unless a test
    // gives another. Not owned; it outlives the widget.
    void set_dialog_host(DialogHost& host);

public slots:
    void on_clip_selected(int clip_idx);
    void on_track_selected(int track_idx);

private:
    void follow_project();
    void rebuild_for_video(int i);
    void rebuild_for_text(int i);
    void rebuild_for_track(int t);
    void show_placeholder();
    void clear_panel();
    QWidget* make_slider_row(QWidget* parent, const QString& label, int min, int max, int value,
                             std::function<void(int)> on_change, std::function<void(int)> on_write);
    void edit_clip(std::uint64_t uid, const std::function<void(ProjectClip&)>& setter,
                   const QString& text);
    void edit_track(std::uint64_t uid, const std::function<void(Track&)>& setter);

    Project* project = nullptr;
    DialogHost* dialogs = &real_dialogs();
    // The clip or track shown (0: none) and the index it had when last looked up.
    std::uint64_t clip_uid = 0;
    std::uint64_t track_uid = 0;
    int clip_hint = -1;
    int track_hint = -1;
    QWidget* content = nullptr;
    QVBoxLayout* content_layout = nullptr;
};

}  // namespace vexo::editor
