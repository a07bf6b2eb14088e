// Every difference between the OBS Studio versions the module builds against.
// Debian ships libobs 29; OBS Studio 30 added docks by id and 32 removed the
// older call.
#pragma once

#include <obs-config.h>
#include <obs-frontend-api.h>

#include <QWidget>

#if LIBOBS_API_MAJOR_VER < 30
#include <QDockWidget>
#include <QMainWindow>
#endif

namespace vexo::plugin {

// Adds `widget` to OBS Studio's main window as a dock with `id` and `title`;
// OBS Studio owns it afterwards. False when OBS Studio refused it.
inline bool add_dock(const char* id, const char* title, QWidget* widget)
{
#if LIBOBS_API_MAJOR_VER >= 30
    return obs_frontend_add_dock_by_id(id, title, widget);
#else
    // 29 only adds a Docks-menu entry; the dock widget itself goes to the main window.
    auto* main = static_cast<QMainWindow*>(obs_frontend_get_main_window());
    if (!main)
        return false;
    auto* dock = new QDockWidget(main);
    dock->setObjectName(QString::fromUtf8(id));
    dock->setWindowTitle(QString::fromUtf8(title));
    dock->setWidget(widget);
    main->addDockWidget(Qt::RightDockWidgetArea, dock);
    obs_frontend_add_dock(dock);
    return true;
#endif
}

}  // namespace vexo::plugin
