/*
 * Lists the project's clip source files and imports new ones. Each `changed` of the project
 * rebuilds the list: one row per clip with a source, so a file used by several clips gets several
 * rows. An import asks the dialog host for a file, checks it exists, probes it in the background
 * and, when the probe answers, adds its clips only if the dock still shows the same project and no
 * `abandon_imports` came in between. `imports_pending` counts probes still out; a double click
 * emits the row's stored full path.
 */
#include "editor/ui/project_bin_dock.h"

#include "editor/project/project.h"
#include "editor/ui/clip_editor_window.h"
#include "paths/paths.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>
#include <utility>

namespace vexo::editor {

ProjectBinDock::ProjectBinDock(QWidget* parent) : QDockWidget(parent)
{
    setWindowTitle(QStringLiteral("Project Bin"));
    setObjectName(QStringLiteral("projectBinDock"));
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    list = new QListWidget(content);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    import_button = new QPushButton(QStringLiteral("+ Import..."), content);
    layout->addWidget(list, 1);
    layout->addWidget(import_button, 0);
    connect(list, &QListWidget::itemDoubleClicked, this, &ProjectBinDock::on_item_double_clicked);
    connect(import_button, &QPushButton::clicked, this, &ProjectBinDock::import_via_dialog);
    setWidget(content);
}

void ProjectBinDock::set_project(Project* p)
{
    project = p;
    if (p)
        connect(p, &Project::changed, this, &ProjectBinDock::refresh);
}

void ProjectBinDock::refresh()
{
    // Cleared first so each refresh starts from nothing; with no project the list stays empty.
    list->clear();
    if (!project)
        return;
    for (const ProjectClip& clip : project->clips) {
        if (clip.source.empty())
            continue;
        auto* item = new QListWidgetItem(paths::to_qstring(clip.source.filename()), list);
        item->setData(Qt::UserRole, paths::to_qstring(clip.source));
    }
}

void ProjectBinDock::import_via_dialog()
{
    if (!project)
        return;
    const QString answer = dialogs->open_file(
        this, QStringLiteral("Import clip"), QString(),
        QStringLiteral("Video files (*.mp4 *.mkv *.mov *.webm *.avi *.flv);;All (*.*)"));
    if (answer.isEmpty())
        return;
    const std::filesystem::path path = paths::path_from_qstring(answer);
    std::error_code ec;
    // A missing file or a failed check returns silently, with no message and no probe started.
    if (!std::filesystem::exists(path, ec) || ec)
        return;

    // Counted before the probe starts; the callback decrements it even when it then drops the
    // clip.
    ++imports_pending;
    // The round is captured by value and the project through a `QPointer`, so a deleted project
    // reads as null and a later `abandon_imports` makes the rounds differ.
    auto add = [this, path, into = QPointer<Project>(project),
                round = import_round](const ClipProbe& probe) {
        --imports_pending;
        // The clip goes into the project it was chosen for, if that is still the dock's and
        // was not replaced since.
        if (round != import_round || !into || into != project)
            return;
        // The file's probed details are recorded in the project before its clips are added.
        project->note_source(path, probe.info);
        project->add_source_clips(path, probe.duration_s, QStringLiteral("Import Clip"),
                                  QStringLiteral("Import Audio"));
    };
    probe_clip_duration_async(path, this, std::move(add));
}

void ProjectBinDock::on_item_double_clicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // The full path stored under `Qt::UserRole` is emitted, not the shown file name.
    emit clip_double_clicked(paths::path_from_qstring(item->data(Qt::UserRole).toString()));
}

void ProjectBinDock::set_dialog_host(DialogHost& host)
{
    dialogs = &host;
}

}  // namespace vexo::editor
