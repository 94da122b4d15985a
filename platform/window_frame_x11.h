#pragma once

#include "window_frame.h"

namespace platform::x11 {

// Each on the toolkit's own connection, which keeps them in order after the
// toolkit's own requests for the window: the window exists on the server first.
// Before the toolkit makes the native window: the atoms asked now are answered
// while it makes it.
void askAtoms();
void offerNoResize(QWidget& window);
void watchFrame(QWidget& window, FrameEvents events);
void awaitFrame(QWidget& window);
void askFrame(QWidget& window);
void withdraw(QWidget& window);
void mapAgain(QWidget& window, bool withoutDropped);

}  // namespace platform::x11
