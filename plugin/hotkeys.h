// The three save hotkeys: each saves the replay buffer and names that one clip
// by its own naming mode.
#pragma once

namespace vexo::plugin {

void register_hotkeys();
// Unregisters the hotkeys that were registered.
void unregister_hotkeys();

}  // namespace vexo::plugin
