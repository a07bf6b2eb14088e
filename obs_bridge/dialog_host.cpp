/*
 * Gives the settings dialog its real surroundings: each DialogHost method passes its arguments
 * straight to a Qt file chooser, a Qt input dialog or the editor's message-box helper, or reads
 * the clock, so a test subclass can override any one of them and keep the rest.
 */
#include "obs_bridge/dialog_host.h"

#include "editor/ui/dialog_seam.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace vexo::obs_bridge {

QString DialogHost::open_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString DialogHost::save_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

QString DialogHost::existing_directory(QWidget* parent, const QString& title, const QString& start)
{
    // ShowDirsOnly keeps files out of the list; a cancelled chooser gives an empty string.
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

std::optional<QString> DialogHost::get_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& text)
{
    bool ok = false;
    const QString result =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    // Only the ok flag tells a cancel from confirmed empty text, so an empty answer the user
    // accepted still comes back as a value.
    if (!ok)
        return std::nullopt;
    return result;
}

void DialogHost::information(QWidget* parent, const QString& title, const QString& text)
{
    editor::dialogs::show_message_box(parent, editor::dialogs::MessageKind::Information, title,
                                      text);
}

void DialogHost::warning(QWidget* parent, const QString& title, const QString& text)
{
    editor::dialogs::show_message_box(parent, editor::dialogs::MessageKind::Warning, title, text);
}

QDateTime DialogHost::now()
{
    // Local date and time, not UTC.
    return QDateTime::currentDateTime();
}

}  // namespace vexo::obs_bridge
