// A dialog host whose answers are functions a test sets; an unset one cancels. Never shows
// a real dialog.
#pragma once

#include "editor/ui/dialog_host.h"

#include <functional>

namespace vexo::test {

// Answers every DialogHost call without a window. The three hooked calls hand their arguments to
// the matching function when one is set; when it is unset they return an empty QString or an
// invalid QColor, the values the dialog host's callers read as a cancel.
struct HookedDialogs : editor::DialogHost {
    using FileHook = std::function<QString(QWidget* parent, const QString& caption,
                                           const QString& dir, const QString& filter)>;
    using DirectoryHook =
        std::function<QString(QWidget* parent, const QString& caption, const QString& dir)>;
    using ColorHook =
        std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;

    FileHook on_open_file;
    DirectoryHook on_directory;
    ColorHook on_color;

    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override
    {
        return on_open_file ? on_open_file(parent, caption, dir, filter) : QString();
    }
    // No hook here: a save dialog is always cancelled.
    QString save_file(QWidget*, const QString&, const QString&, const QString&,
                      const QString&) override
    {
        return {};
    }
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return on_directory ? on_directory(parent, caption, dir) : QString();
    }
    QColor get_color(const QColor& initial, QWidget* parent, const QString& title) override
    {
        return on_color ? on_color(initial, parent, title) : QColor();
    }
    // Messages are dropped, exec_dialog returns 0 (the value of QDialog::Rejected), and exec_menu
    // picks no action.
    void message(QWidget*, editor::MessageKind, const QString&, const QString&) override {}
    int exec_dialog(QDialog&) override { return 0; }
    QAction* exec_menu(QMenu&, const QPoint&) override { return nullptr; }
};

}  // namespace vexo::test
