#pragma once
// Which top-level window of the X11 desktop lies under a screen point.
#include <QPoint>
#include <cstdint>

namespace fl {
// The child of the root window that contains the point (a top-level window, or its window
// manager frame); 0 when the point is over the bare desktop or there is no X11 display.
uint32_t X11TopLevelWindowAt(const QPoint& screenPoint);
} // namespace fl
