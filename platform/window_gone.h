// The end of a top-level's native window that the program did not ask for.
#pragma once

#include <functional>

class QWidget;

namespace platform {

// Calls gone, from the event loop, once another client has destroyed the native
// window of window (as `xdotool windowclose` does), for as long as window lives;
// never for the toolkit's own destruction or re-creation of it. Where the desktop
// cannot destroy a client's window, never.
void watchNativeWindowGone(QWidget& window, std::function<void()> gone);

}  // namespace platform
