// The editor's modal file and colour pickers, behind hooks that tests can answer.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace vexo::editor::dialogs {

// Same arguments and results as QFileDialog::getOpenFileName (empty when cancelled).
QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter);
// Same as QColorDialog::getColor (an invalid colour when cancelled).
QColor get_color(const QColor& initial, QWidget* parent, const QString& title);

using OpenFileHook = std::function<QString(QWidget* parent, const QString& caption,
                                           const QString& dir, const QString& filter)>;
using ColorHook =
    std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;

// While a hook is set it answers in place of the dialog. An empty hook restores the dialog.
void set_open_file_hook(OpenFileHook hook);
void set_color_hook(ColorHook hook);

}  // namespace vexo::editor::dialogs
