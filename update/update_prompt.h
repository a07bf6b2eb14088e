// What the plugin does with the update checker's answer.
#pragma once

#include "editor/ui/dialog_host.h"
#include "update/update_checker.h"

namespace vexo::update {

// Compares the manifest's version with the installed one and logs the outcome;
// when the manifest is newer, asks (modal) whether to open the install page.
// Schedules the checker's deletion. The question goes through `dialogs`.
void show_update_prompt(UpdateChecker* checker, const ManifestInfo& info,
                        editor::DialogHost& dialogs = editor::real_dialogs());

// Connects the checker's answers (the prompt above; a failure is logged and
// the checker deleted) and starts its request. `dialogs` must outlive the check.
void run_update_check(UpdateChecker* checker, editor::DialogHost& dialogs = editor::real_dialogs());

}  // namespace vexo::update
