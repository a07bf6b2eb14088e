// The transport bar's one-colour SVG icons and their renderer.
#pragma once

#include <QIcon>
#include <QString>

namespace vexo::editor::icons {

// Each document draws in "currentColor", replaced by the colour asked for.
extern const char* const kPrevFrame;
extern const char* const kNextFrame;
extern const char* const kPrevKeyframe;
extern const char* const kNextKeyframe;
extern const char* const kMarkIn;
extern const char* const kMarkOut;
extern const char* const kPlay;
extern const char* const kPause;

// One size x size pixmap (not scaled for the device pixel ratio).
QIcon render_icon(const char* svg, int size, const QString& colour);

}  // namespace vexo::editor::icons
