#include "editor/ui/palette.h"

namespace vexo::editor::palette {

const QColor kBackground{"#0c0a14"};
const QColor kBackgroundRaised{"#11151c"};
const QColor kBackgroundPanel{"#161b22"};
const QColor kBorder{"#2c2240"};
const QColor kBorderMuted{"#262d36"};
const QColor kText{"#e6edf3"};
const QColor kTextMuted{"#7d8590"};
const QColor kAccent{"#a371f7"};
const QColor kAccentHover{"#b487fb"};
const QColor kSelection{"#4a2585"};

}  // namespace vexo::editor::palette
