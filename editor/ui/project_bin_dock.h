// The dock that lists the media files of the project's clips and imports new ones.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QDockWidget>

#include <cstdint>
#include <filesystem>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vexo::editor {

class Project;

// One row per clip with a source file (its file name; the full path under Qt::UserRole),
// rebuilt on every `changed` of the project.
class ProjectBinDock : public QDockWidget {
    Q_OBJECT

public:
    explicit ProjectBinDock(QWidget* parent = nullptr);

    // Stores the pointer and connects its `changed` to `refresh`; fills nothing itself.
    // A second call adds a further connection.
    void set_project(Project* p);
    void refresh();
    // Where this widget's choosers and message boxes go: the real dialogs unless a test
    // gives another. Not owned; it outlives the widget.
    void set_dialog_host(DialogHost& host);

    // For the window's wiring and for tests.
    QListWidget* list_widget() const { return list; }
    QPushButton* import_push_button() const { return import_button; }
    // Imports whose probe has not answered yet.
    int imports_waiting() const { return imports_pending; }
    // The imports still being probed add nothing when their probe answers: the project
    // they were chosen for was replaced.
    void abandon_imports() { ++import_round; }

signals:
    void clip_double_clicked(const std::filesystem::path& source);

public slots:
    // Asks for a video file, probes its duration in the background (ffprobe, up to 8 s)
    // and then adds it as two linked clips, "Import Clip" on track 0 and "Import Audio" on
    // track 1.
    void import_via_dialog();

private:
    void on_item_double_clicked(QListWidgetItem* item);

    Project* project = nullptr;
    DialogHost* dialogs = &real_dialogs();
    QListWidget* list = nullptr;
    QPushButton* import_button = nullptr;
    int imports_pending = 0;
    std::uint64_t import_round = 0;
};

}  // namespace vexo::editor
