// The only place that knows Qt 5 from Qt 6. The plugin is built with Qt 5 for
// Debian's OBS Studio 29; everything else uses Qt 6.
#pragma once

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#define VEXO_QT6 1
#else
#define VEXO_QT6 0
#endif

namespace vexo::compat {

// QString::size() and friends are qsizetype in Qt 6 and int in Qt 5.
using size_type = decltype(QString().size());

// Pointer position of a mouse event in the receiving widget's coordinates.
template <typename MouseEvent>
auto event_position(const MouseEvent* event)
{
#if VEXO_QT6
    return event->position();
#else
    return event->localPos();
#endif
}

}  // namespace vexo::compat
