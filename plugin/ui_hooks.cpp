#include "plugin/ui_hooks.h"

#include "dock/vexo_dock.h"
#include "plugin/obs_compat.h"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QDockWidget>
#include <QPointer>

namespace vexo::plugin {

// The Tools menu entry and the update check: tools_menu.cpp.

namespace {

// The dock to show once OBS Studio has finished loading; empty unless this is
// a start without a saved dock layout.
QPointer<QWidget> g_dock_to_show;
// OBS Studio owns the dock and may delete it before its exit event.
QPointer<dock::VexoDock> g_dock;

}  // namespace

void add_pending_clips_dock()
{
    // OBS Studio owns the dock from here on. A refused one would poll the queue
    // unseen for as long as OBS Studio runs.
    auto* dock = new dock::VexoDock(nullptr);
    if (!add_dock("vexo.trimmer", "Vexo Trimmer", dock)) {
        delete dock;
        return;
    }
    g_dock = dock;
    // Without a saved dock layout (a first start) OBS Studio lays its window out
    // after loading the modules and hides theirs.
    config_t* global = obs_frontend_get_global_config();
    const char* state = global ? config_get_string(global, "BasicWindow", "DockState") : nullptr;
    if (!state || !*state)
        g_dock_to_show = dock;
}

void close_clip_editor()
{
    if (g_dock)
        g_dock->close_editor();
}

void show_pending_clips_dock_on_first_start()
{
    QWidget* widget = g_dock_to_show;
    g_dock_to_show.clear();
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            // The reset also floats the docks of modules: back to the main window.
            dock->setFloating(false);
            dock->setVisible(true);
            return;
        }
    }
}

}  // namespace vexo::plugin
