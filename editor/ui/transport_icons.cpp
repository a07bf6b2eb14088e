/*
 * Holds the transport icons as SVG text assembled from shared header fragments and renders any of
 * them into a one-colour icon on demand. The documents paint with the placeholder currentColor,
 * which render_icon replaces with the requested colour text before parsing, so one document serves
 * every colour the bar uses.
 */
#include "editor/ui/transport_icons.h"

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vexo::editor::icons {

// Stroked icons share one style; only the stroke width differs.
#define SVG_HEAD "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
// Adjacent string literals join at compile time, so width must itself be a quoted literal such as
// "2.5".
#define STROKED(width)                                                \
    SVG_HEAD "fill='none' stroke='currentColor' stroke-width='" width \
             "' stroke-linecap='round' "                              \
             "stroke-linejoin='round'>"
#define FILLED SVG_HEAD "fill='currentColor' stroke='none'>"

// clang-format off
const char* const kPrevFrame = STROKED("2.5")
    "<line x1='20' y1='12' x2='5' y2='12'/><polyline points='12,19 5,12 12,5'/></svg>";
const char* const kNextFrame = STROKED("2.5")
    "<line x1='4' y1='12' x2='19' y2='12'/><polyline points='12,5 19,12 12,19'/></svg>";
const char* const kPrevKeyframe = STROKED("2")
    "<circle cx='6' cy='12' r='3.5'/><line x1='9.5' y1='12' x2='22' y2='12'/>"
    "<line x1='20' y1='12' x2='20' y2='15'/><line x1='16' y1='12' x2='16' y2='14'/></svg>";
const char* const kNextKeyframe = STROKED("2")
    "<circle cx='18' cy='12' r='3.5'/><line x1='14.5' y1='12' x2='2' y2='12'/>"
    "<line x1='4' y1='12' x2='4' y2='15'/><line x1='8' y1='12' x2='8' y2='14'/></svg>";
const char* const kMarkIn = STROKED("2.5")
    "<path d='M9 4 L4 4 L4 20 L9 20'/><line x1='14' y1='5' x2='14' y2='19'/></svg>";
const char* const kMarkOut = STROKED("2.5")
    "<path d='M15 4 L20 4 L20 20 L15 20'/><line x1='10' y1='5' x2='10' y2='19'/></svg>";
const char* const kPlay = FILLED
    "<polygon points='7,4 21,12 7,20'/></svg>";
const char* const kPause = FILLED
    "<rect x='6' y='5' width='4' height='14' rx='0.5'/>"
    "<rect x='14' y='5' width='4' height='14' rx='0.5'/></svg>";
// clang-format on

#undef FILLED
#undef STROKED
#undef SVG_HEAD

QIcon render_icon(const char* svg, int size, const QString& colour)
{
    QString text = QString::fromLatin1(svg);
    // Every occurrence is replaced, so the colour must be text the SVG parser accepts, such as the
    // "#ffffff" form QColor::name gives.
    text.replace(QStringLiteral("currentColor"), colour, Qt::CaseSensitive);
    QSvgRenderer renderer(text.toUtf8());
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, and filling it with transparent keeps everything
    // outside the shape see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The renderer maps the 24 by 24 view box onto the whole pixmap, so size 18 draws the same
    // shape scaled down.
    renderer.render(&painter);
    // The painter is ended before the pixmap is wrapped, so all drawing has reached it.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace vexo::editor::icons
