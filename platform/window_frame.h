// How wide a frame the desktop puts around a fixed top-level window: asked for
// before the window is first shown so that it can be sized and placed without a
// jump, and told again whenever the window manager states it afresh.
#pragma once

#include <functional>
#include <optional>

class QWidget;

namespace platform {

// In device-independent pixels of the screen the window is on; fractional where
// the screen's scale does not divide the manager's device pixels.
struct FrameExtents {
    double left, right, top, bottom;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// Creates the native window of window, which has its fixed size and is not shown
// yet, on the primary screen; tells the desktop that it cannot be resized or
// maximised; and returns the frame the manager will give it. Nothing where no
// manager answers within a bound too short to see: the window then has no frame
// of its own to allow for, or one that watchFrame reports later.
std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window);

using FrameChanged = std::function<void(const FrameExtents&)>;

// Calls changed on the GUI thread each time the desktop states the window's
// frame from now on, for as long as the window lives.
void watchFrame(QWidget& window, FrameChanged changed);

namespace testing {

// Delivers frame to the window's watcher as if the desktop had stated it.
void stateFrame(QWidget& window, const FrameExtents& frame);

}  // namespace testing
}  // namespace platform
