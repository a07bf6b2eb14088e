// The Tools menu entry that opens the settings dialog, and the delayed update check.
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/settings_dialog.h"
#include "plugin/ui_hooks.h"
#include "update/update_checker.h"
#include "update/update_prompt.h"

#include <obs-frontend-api.h>

#include <QTimer>

namespace vexo::plugin {

namespace {

// Each click opens another dialog; every OK writes the whole settings file.
void open_settings_dialog(void*)
{
    auto* dialog = new obs_bridge::SettingsDialog(nullptr);
    QObject::connect(dialog, &obs_bridge::SettingsDialog::settingsChanged,
                     [] { obs_bridge::save_settings_after_ok(editor::real_dialogs()); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void start_update_check()
{
    update::run_update_check(new update::UpdateChecker(nullptr));
}

}  // namespace

void add_tools_menu_entry()
{
    obs_frontend_add_tools_menu_item("Vexo Clips Settings…", open_settings_dialog, nullptr);
}

void schedule_update_check()
{
    QTimer::singleShot(3000, start_update_check);
}

}  // namespace vexo::plugin
