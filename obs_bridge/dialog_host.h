// What the settings dialog asks of its surroundings: file choosers, text input,
// message boxes and the clock. Tests answer through a subclass.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;

namespace vexo::obs_bridge {

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // Each chooser returns the chosen path as the chooser gives it, or "" on cancel.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter);
    virtual QString save_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter);
    virtual QString existing_directory(QWidget* parent, const QString& title, const QString& start);
    // No value when the user cancels.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& text);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual QDateTime now();
};

}  // namespace vexo::obs_bridge
