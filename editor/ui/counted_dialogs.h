// A dialog host in front of another that counts the nested loops running through it: a
// chooser, message box, dialog or menu shown modally runs one inside the slot that asked,
// and that slot resumes in its widget once the loop ends.
#pragma once

#include "editor/ui/dialog_host.h"

namespace vexo::editor {

class CountedDialogs : public DialogHost {
public:
    // Where the questions go; the real dialogs until told otherwise. Not owned.
    void forward_to(DialogHost& host) { inner = &host; }
    // How many of the loops started here run now (nested ones each count).
    int loops_running() const { return running; }

    QString open_file(QWidget* parent, const QString& title, const QString& start,
                      const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& start,
                      const QString& filter, const QString& default_suffix) override;
    QString existing_directory(QWidget* parent, const QString& title,
                               const QString& start) override;
    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& text) override;
    QColor get_color(const QColor& initial, QWidget* parent, const QString& title) override;
    void message(QWidget* parent, MessageKind kind, const QString& title,
                 const QString& text) override;
    int exec_dialog(QDialog& dialog) override;
    QAction* exec_menu(QMenu& menu, const QPoint& global_pos) override;
    QDateTime now() override;

private:
    DialogHost* inner = &real_dialogs();
    int running = 0;
};

}  // namespace vexo::editor
