// What the module adds to OBS Studio's user interface at load: the pending-clips
// dock, the Tools menu entry and the delayed update check.
#pragma once

namespace vexo::plugin {

// Creates the pending-clips dock and adds it to OBS Studio (see obs_compat.h).
void add_pending_clips_dock();
// Shows the dock when OBS Studio started without a saved dock layout, which
// hides the docks of modules; called once OBS Studio has finished loading.
void show_pending_clips_dock_on_first_start();
// Deletes the clip editor the dock opened, if the dock and an editor are still there:
// on OBS Studio's exit, whose event loop never runs a deferred deletion again.
void close_clip_editor();
// Adds "Vexo Clips Settings…" to the Tools menu.
void add_tools_menu_entry();
// Starts the update check 3000 ms from now.
void schedule_update_check();

}  // namespace vexo::plugin
