/*
 * Supplies the default EditorDialogs, which pass straight through to Qt, and the process-wide
 * pointer that selects which answerer dialogs() returns. The pointer starts at a static real
 * instance. ScopedDialogs swaps the pointer for its lifetime, so scopes must end in reverse order
 * of creation, and each installed answerer must be non-null and outlive its scope.
 */
#include "editor/ui/editor_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace vexo::editor {

namespace {

// Returns the pointer by reference so ScopedDialogs can reassign it. `real` is never replaced,
// only pointed away from.
EditorDialogs*& current()
{
    static EditorDialogs real;
    static EditorDialogs* in_use = &real;
    return in_use;
}

}  // namespace

QString EditorDialogs::open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString EditorDialogs::save_file_name(QWidget* parent, const QString& caption, const QString& path,
                                      const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString EditorDialogs::existing_directory(QWidget* parent, const QString& caption,
                                          const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

void EditorDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

void EditorDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

int EditorDialogs::exec_dialog(QDialog& dialog)
{
    return dialog.exec();
}

QAction* EditorDialogs::exec_menu(QMenu& menu, const QPoint& global_pos)
{
    return menu.exec(global_pos);
}

EditorDialogs& dialogs()
{
    return *current();
}

// `previous` is taken before the pointer is overwritten.
ScopedDialogs::ScopedDialogs(EditorDialogs* answerer) : previous(current())
{
    current() = answerer;
}

ScopedDialogs::~ScopedDialogs()
{
    // Restores whatever was current at construction, not necessarily the real dialogs. With A
    // installed and then B, ending B's scope brings A back.
    current() = previous;
}

}  // namespace vexo::editor
