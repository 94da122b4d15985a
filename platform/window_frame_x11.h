#pragma once

#include "window_frame.h"

namespace platform::x11 {

// Each on the toolkit's own connection, which keeps them in order after the
// toolkit's own requests for the window: the window exists on the server first.
void offerNoResize(QWidget& window);
std::optional<FrameExtents> askFrameExtents(QWidget& window);
void watchFrame(QWidget& window, FrameStated stated);

}  // namespace platform::x11
