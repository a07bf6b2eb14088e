// The editor window's docks, menu bar and the wiring of its widgets. The inspector,
// project bin and audio mixer docks, the menu bar with its actions and their slots are
// added here; until then the window runs with the transport bar, timeline and player.
#include "editor/ui/clip_editor_window.h"

#include "editor/project/project.h"
#include "editor/ui/mpv_player.h"
#include "editor/ui/timeline_widget.h"
#include "editor/ui/transport_bar.h"

namespace vexo::editor {

void ClipEditorWindow::build_docks() {}

void ClipEditorWindow::build_menu() {}

void ClipEditorWindow::build_actions()
{
    connect(timeline, &TimelineWidget::seek_requested, this, &ClipEditorWindow::on_seek_requested);
    connect(transport, &TransportBar::play_pause, this, [this] {
        if (!player)
            return;
        if (player->is_paused())
            player->play();
        else
            player->pause();
    });
    // Every edit, undo, load or opened clip stops playback: the preview is rebuilt.
    connect(project, &Project::changed, this, [this] {
        if (player)
            player->pause();
    });
}

}  // namespace vexo::editor
