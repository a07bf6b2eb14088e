// The editor's modal file and colour pickers, behind hooks that tests can answer.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace vexo::editor::dialogs {

// Same arguments and results as QFileDialog::getOpenFileName (empty when cancelled).
QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter);
// Same as QFileDialog::getSaveFileName and getExistingDirectory (directories only).
QString get_save_file_name(QWidget* parent, const QString& caption, const QString& path,
                           const QString& filter);
QString get_existing_directory(QWidget* parent, const QString& caption, const QString& dir);
// A message box with one OK button. The text is shown as plain text: it may carry what a
// file or the web service said.
enum class MessageKind { Critical, Warning, Information };
void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text);

// The same box without the seam, for hosts that have their own.
void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text);
// Runs a dialog modally; its result code.
int exec_dialog(QDialog& dialog);
// Shows a menu modally at a screen position; the chosen action or null.
QAction* exec_menu(QMenu& menu, const QPoint& global_pos);
// Same as QColorDialog::getColor (an invalid colour when cancelled).
QColor get_color(const QColor& initial, QWidget* parent, const QString& title);

using OpenFileHook = std::function<QString(QWidget* parent, const QString& caption,
                                           const QString& dir, const QString& filter)>;
using ColorHook =
    std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;
using SaveFileHook = OpenFileHook;
using DirectoryHook =
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir)>;
using MessageHook = std::function<void(QWidget* parent, MessageKind kind, const QString& title,
                                       const QString& text)>;
using DialogHook = std::function<int(QDialog& dialog)>;
using MenuHook = std::function<QAction*(QMenu& menu, const QPoint& global_pos)>;

// While a hook is set it answers in place of the dialog. An empty hook restores the dialog.
void set_open_file_hook(OpenFileHook hook);
void set_color_hook(ColorHook hook);
void set_save_file_hook(SaveFileHook hook);
void set_directory_hook(DirectoryHook hook);
void set_message_hook(MessageHook hook);
void set_dialog_hook(DialogHook hook);
void set_menu_hook(MenuHook hook);

}  // namespace vexo::editor::dialogs
