/*
 * Free-function modal dialogs, each of which first checks a process-wide std::function hook. If
 * the hook holds a target it answers instead; otherwise the Qt dialog runs. Hooks live in
 * function-local statics: hook_of keeps one per type, and open file and colour have their own
 * slots. The set_ functions overwrite these, so a hook stays in force for the whole process until
 * it is replaced or cleared with an empty function. show_message_box is the only entry point that
 * skips its hook.
 */
#include "editor/ui/dialog_seam.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace vexo::editor::dialogs {

namespace {

OpenFileHook& open_file_hook()
{
    static OpenFileHook hook;
    return hook;
}

ColorHook& color_hook()
{
    static ColorHook hook;
    return hook;
}

// Each distinct template argument gets its own static. Two aliases of the same std::function type
// therefore name one shared slot.
template <typename Hook>
Hook& hook_of()
{
    static Hook hook;
    return hook;
}

// Distinct types for hooks that share a signature.
struct SaveSlot {
    // SaveFileHook is the same type as OpenFileHook, so wrapping it gives the save hook a slot of
    // its own under hook_of.
    SaveFileHook hook;
};

}  // namespace

QString get_save_file_name(QWidget* parent, const QString& caption, const QString& path,
                           const QString& filter)
{
    // A std::function tests true only while it holds a target, so an empty hook falls through to
    // the dialog.
    if (const auto& hook = hook_of<SaveSlot>().hook)
        return hook(parent, caption, path, filter);
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString get_existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (const auto& hook = hook_of<DirectoryHook>())
        return hook(parent, caption, dir);
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text)
{
    // Returning the void call ends the function here, so no box is shown while a hook is set.
    if (const auto& hook = hook_of<MessageHook>())
        return hook(parent, kind, title, text);
    show_message_box(parent, kind, title, text);
}

// Never consults the message hook, so a message hook can call this to show a real box without
// re-entering itself.
void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text)
{
    const QMessageBox::Icon icon = kind == MessageKind::Critical  ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Qt would take text that looks like markup as rich text (links, images, styles).
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int exec_dialog(QDialog& dialog)
{
    if (const auto& hook = hook_of<DialogHook>())
        return hook(dialog);
    return dialog.exec();
}

QAction* exec_menu(QMenu& menu, const QPoint& global_pos)
{
    if (const auto& hook = hook_of<MenuHook>())
        return hook(menu, global_pos);
    return menu.exec(global_pos);
}

void set_save_file_hook(SaveFileHook hook)
{
    // The checks above treat an empty function as unset, which is why passing an empty hook
    // restores the dialog.
    hook_of<SaveSlot>().hook = std::move(hook);
}

void set_directory_hook(DirectoryHook hook)
{
    hook_of<DirectoryHook>() = std::move(hook);
}

void set_message_hook(MessageHook hook)
{
    hook_of<MessageHook>() = std::move(hook);
}

void set_dialog_hook(DialogHook hook)
{
    hook_of<DialogHook>() = std::move(hook);
}

void set_menu_hook(MenuHook hook)
{
    hook_of<MenuHook>() = std::move(hook);
}

QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter)
{
    // Both calls reach the same static, so the test and the call see the same hook.
    if (open_file_hook())
        return open_file_hook()(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QColor get_color(const QColor& initial, QWidget* parent, const QString& title)
{
    if (color_hook())
        return color_hook()(initial, parent, title);
    return QColorDialog::getColor(initial, parent, title);
}

void set_open_file_hook(OpenFileHook hook)
{
    open_file_hook() = std::move(hook);
}

void set_color_hook(ColorHook hook)
{
    color_hook() = std::move(hook);
}

}  // namespace vexo::editor::dialogs
