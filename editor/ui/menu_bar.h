// The editor window's File, Edit, View and Account menus. Holds the 20 actions for the
// window to connect; connects nothing itself.
#pragma once

#include <QObject>

class QAction;
class QDockWidget;
class QMainWindow;
class QMenuBar;

namespace vexo::editor {

class MenuBar : public QObject {
    Q_OBJECT

public:
    explicit MenuBar(QMainWindow* window);

    // Puts each dock's own view action in place of its View entry (same text and place)
    // and points the field at it: its check mark follows whether the dock is closed, not
    // whether its tab is in front, and ticking it brings the dock to the front.
    void use_dock_actions(QDockWidget* inspector, QDockWidget* bin, QDockWidget* mixer);

    QAction* new_project = nullptr;
    QAction* open_project = nullptr;
    QAction* save_project = nullptr;
    QAction* save_project_as = nullptr;
    QAction* set_output_dir = nullptr;
    QAction* import_clip = nullptr;
    QAction* export_single = nullptr;
    QAction* render_project = nullptr;
    QAction* exit = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    QAction* delete_selected = nullptr;
    QAction* preferences = nullptr;
    QAction* snap_to_keyframes = nullptr;
    QAction* show_inspector = nullptr;
    QAction* show_bin = nullptr;
    QAction* show_mixer = nullptr;
    QAction* reset_layout = nullptr;
    QAction* login = nullptr;
    QAction* logout = nullptr;
    QMenuBar* menu_bar = nullptr;
};

}  // namespace vexo::editor
