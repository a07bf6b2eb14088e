#include "editor/ui/dialog_seam.h"

#include <QColorDialog>
#include <QFileDialog>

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

}  // namespace

QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter)
{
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
