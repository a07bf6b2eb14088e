/*
 * Default answers for every DialogHost question, using Qt's own modal dialogs and the system
 * clock. Subclasses override single methods to answer in their place. real_dialogs() hands out one
 * shared default instance.
 */
#include "editor/ui/dialog_host.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace vexo::editor {

QString DialogHost::open_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString DialogHost::save_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter, const QString& default_suffix)
{
    // As QFileDialog::getSaveFileName, which has no way to pass the suffix.
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    // Cancel or closing the window gives Rejected, which maps to the empty-string cancel result.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) yields an empty string if nothing was selected, where at(0) would index an empty
    // list.
    return dialog.selectedFiles().value(0);
}

QString DialogHost::existing_directory(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

std::optional<QString> DialogHost::get_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& text)
{
    // getText sets ok to true only when the user accepts, so cancel becomes no value while an
    // accepted empty entry stays "".
    bool ok = false;
    const QString result =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return result;
}

QColor DialogHost::get_color(const QColor& initial, QWidget* parent, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

void DialogHost::message(QWidget* parent, MessageKind kind, const QString& title,
                         const QString& text)
{
    // Any kind other than Critical or Warning is shown as Information.
    const QMessageBox::Icon icon = kind == MessageKind::Critical  ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Without this, Qt's default automatic format could render text that looks like markup as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int DialogHost::exec_dialog(QDialog& dialog)
{
    return dialog.exec();
}

QAction* DialogHost::exec_menu(QMenu& menu, const QPoint& global_pos)
{
    return menu.exec(global_pos);
}

QDateTime DialogHost::now()
{
    return QDateTime::currentDateTime();
}

DialogHost& real_dialogs()
{
    // A function-local static, built on first call and kept until exit, so every caller gets the
    // same object.
    static DialogHost host;
    return host;
}

}  // namespace vexo::editor
