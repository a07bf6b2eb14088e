// How a slider of the editor hands its value to the project.
#pragma once

#include <functional>

class QSlider;

namespace vexo::editor {

// Makes what `slider` shows what the project holds: `write` gets the value at once after a
// key, a click on the groove or the wheel, and once when a dragged handle is let go (not
// while it moves). The wheel moves the slider only when it has focus, which a click gives;
// without focus the wheel goes on to what is around it, so that scrolling a panel edits
// nothing. Call it once the slider shows its first value: values set before are not written.
void commit_slider_changes(QSlider* slider, std::function<void(int)> write);

}  // namespace vexo::editor
