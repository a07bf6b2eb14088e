// The dark palette shared by the plugin's and the editor's own widgets.
#pragma once

#include <QColor>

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

}  // namespace vexo::editor::palette
