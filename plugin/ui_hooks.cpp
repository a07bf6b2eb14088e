#include "plugin/ui_hooks.h"

#include "plugin/obs_compat.h"

namespace vexo::plugin {

// The dock is not part of the module yet; the load sequence already calls it
// at its place. The Tools menu entry and the update check: tools_menu.cpp.

void add_pending_clips_dock() {}

}  // namespace vexo::plugin
