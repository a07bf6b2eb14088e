// The three save hotkeys: each saves the replay buffer and names that one clip
// by its own naming mode.
#pragma once

namespace vexo::plugin {

// Registers the hotkeys and loads their keys from the current profile.
void register_hotkeys();
// OBS Studio's hotkey settings write the keys of every frontend hotkey to the
// profile's [Hotkeys] section, but OBS Studio restores only its own: loads
// ours from there (at registration and when the profile changes).
void load_hotkey_bindings();
// Unregisters the hotkeys that were registered.
void unregister_hotkeys();

}  // namespace vexo::plugin
