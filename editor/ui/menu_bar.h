// The editor window's File, Edit, View and Account menus. Holds the 20 actions for the
// window to connect; connects nothing itself.
#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenuBar;

namespace vexo::editor {

class MenuBar : public QObject {
    Q_OBJECT

public:
    explicit MenuBar(QMainWindow* window);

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
