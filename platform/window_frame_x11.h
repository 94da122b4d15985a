#pragma once

#include "window_frame.h"

namespace platform::x11 {

// Asks the window manager with _NET_REQUEST_FRAME_EXTENTS, where it supports that.
std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window);

}  // namespace platform::x11
