#include "plugin/ui_hooks.h"

#include "plugin/obs_compat.h"

namespace vexo::plugin {

// The dock, the settings dialog and the update checker are not part of the
// module yet; the load sequence already calls these at their places.

void add_pending_clips_dock() {}

void add_tools_menu_entry() {}

void schedule_update_check() {}

}  // namespace vexo::plugin
