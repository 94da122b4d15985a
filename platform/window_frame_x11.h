#pragma once

#include "window_frame.h"

namespace platform::x11 {

// Asks the window manager with _NET_REQUEST_FRAME_EXTENTS whenever one runs.
std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window);

// Reports the _NET_FRAME_EXTENTS the manager sets on the window from now on.
void watchFrame(QWidget& window, FrameChanged changed);

}  // namespace platform::x11
