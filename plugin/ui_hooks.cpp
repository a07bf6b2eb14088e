#include "plugin/ui_hooks.h"

#include "dock/vexo_dock.h"
#include "plugin/obs_compat.h"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QDockWidget>
#include <QTimer>

namespace vexo::plugin {

// The settings dialog and the update checker are not part of the module yet;
// the load sequence already calls these at their places.

namespace {

// OBS Studio hides the docks of modules when it starts without a saved dock
// layout (a first start); it lays the window out after loading the modules, so
// the dock is shown again once the event loop runs.
void show_dock_on_first_start(QWidget* widget)
{
    config_t* global = obs_frontend_get_global_config();
    const char* state = global ? config_get_string(global, "BasicWindow", "DockState") : nullptr;
    if (state && *state)
        return;
    QTimer::singleShot(0, widget, [widget] {
        for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (auto* dock = qobject_cast<QDockWidget*>(w)) {
                dock->setVisible(true);
                return;
            }
        }
    });
}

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
    show_dock_on_first_start(dock);
}

void add_tools_menu_entry() {}

void schedule_update_check() {}

}  // namespace vexo::plugin
