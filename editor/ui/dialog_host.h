// What widgets ask of the person in front of them: file choosers, text and colour input,
// message boxes, modal dialogs and menus, and the clock. Widgets take it injected; tests
// answer through a subclass, so no state is shared between tests.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QPoint>
#include <QString>

#include <optional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace vexo::editor {

enum class MessageKind { Information, Warning, Critical };

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // Each chooser returns the chosen path as the chooser gives it, or "" on cancel.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter);
    // A name typed without a dot gets "." + `default_suffix` (when not empty) before the
    // chooser asks whether to replace an existing file of that name.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter, const QString& default_suffix);
    virtual QString existing_directory(QWidget* parent, const QString& title, const QString& start);
    // No value when the user cancels.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& text);
    // An invalid colour when the user cancels.
    virtual QColor get_color(const QColor& initial, QWidget* parent, const QString& title);
    // A box with one OK button. The text is shown as plain text: it may come from outside.
    virtual void message(QWidget* parent, MessageKind kind, const QString& title,
                         const QString& text);
    // Runs a dialog modally; its result code.
    virtual int exec_dialog(QDialog& dialog);
    // Shows a menu modally at a screen position; the chosen action or null.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& global_pos);
    virtual QDateTime now();
};

// The real dialogs. Stateless, so one instance serves every widget not given another host.
DialogHost& real_dialogs();

}  // namespace vexo::editor
