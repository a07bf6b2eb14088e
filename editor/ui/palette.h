// The dark palette shared by the plugin's and the editor's own widgets.
#pragma once

#include <QColor>
#include <QPalette>

namespace vexo::editor::palette {

extern const QColor kBackground;
extern const QColor kBackgroundRaised;
extern const QColor kBackgroundPanel;
extern const QColor kBorder;
extern const QColor kBorderMuted;
extern const QColor kText;
extern const QColor kTextMuted;
extern const QColor kAccent;
extern const QColor kAccentHover;
extern const QColor kSelection;

// A whole application palette from the colours above, for the standalone program: the
// editor's widgets are drawn for it, and a light desktop theme would hide their icons.
QPalette application_palette();

}  // namespace vexo::editor::palette
