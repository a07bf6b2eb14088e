/*
 * Defines the editor's ten named colours and builds an application-wide palette from them.
 * `application_palette` starts from a default `QPalette`, sets each role for every colour group,
 * then gives the Disabled group muted text so disabled controls read dimmer.
 */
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

QPalette application_palette()
{
    // Roles not set below keep this default palette's values.
    QPalette p;
    p.setColor(QPalette::Window, kBackgroundRaised);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kBackground);
    p.setColor(QPalette::AlternateBase, kBackgroundPanel);
    p.setColor(QPalette::ToolTipBase, kBackgroundPanel);
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, kTextMuted);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, kBackgroundPanel);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, kAccentHover);
    p.setColor(QPalette::Light, kBorder);
    p.setColor(QPalette::Midlight, kBorderMuted);
    p.setColor(QPalette::Mid, kBorderMuted);
    p.setColor(QPalette::Dark, kBackground);
    p.setColor(QPalette::Shadow, kBackground);
    p.setColor(QPalette::Highlight, kSelection);
    p.setColor(QPalette::HighlightedText, kText);
    p.setColor(QPalette::Link, kAccent);
    p.setColor(QPalette::LinkVisited, kAccentHover);
    // Must follow the calls above: `setColor` without a group writes every group and would
    // overwrite these disabled colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kTextMuted);
    return p;
}

}  // namespace vexo::editor::palette
