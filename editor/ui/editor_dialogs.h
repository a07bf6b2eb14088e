// Every modal question the editor asks (file choosers, message boxes, its own dialogs and
// menus) goes through one replaceable answerer, so that tests can answer them in-process.
#pragma once

#include <QPoint>
#include <QString>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace vexo::editor {

class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;

    // Empty text when cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& path,
                                   const QString& filter);
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    // Runs a dialog modally; returns its result code (QDialog::Accepted or Rejected).
    virtual int exec_dialog(QDialog& dialog);
    // Shows a menu modally at `global_pos`; the chosen action or null.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& global_pos);
};

// The answerer in use; the real dialogs unless a test installed its own.
EditorDialogs& dialogs();

// Installs `answerer` (not owned) for its lifetime, then restores the previous one.
class ScopedDialogs {
public:
    explicit ScopedDialogs(EditorDialogs* answerer);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    EditorDialogs* previous;
};

}  // namespace vexo::editor
