// What the desktop does around a fixed top-level window: the frame it puts
// round it, asked before the first show and told again afterwards, and what it
// offers the user to do with the window.
#pragma once

#include "seam.h"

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

// Creates the native window of window, which is not shown yet, on the primary
// screen, so that its frame is measured at that screen's scale.
void createOnPrimaryScreen(QWidget& window);

// Tells the desktop that window, created and of a fixed size, cannot be resized
// or maximised.
void offerNoResize(QWidget& window);

// The frame the manager says it will give window, created and not shown yet.
// Nothing where no manager runs, or none answers within a bound too short to
// see: the window then has no frame to allow for, or one told later.
std::optional<FrameExtents> askFrameExtents(QWidget& window);

using FrameStated = std::function<void(const FrameExtents&)>;

// Calls stated on the GUI thread each time the desktop states the window's frame
// from now on, for as long as the window lives.
void watchFrame(QWidget& window, FrameStated stated);

namespace testing {

// Stand in for the desktop's answer and its later statements.
inline Seam<std::optional<FrameExtents>(QWidget& window)> askFrame;
inline Seam<void(QWidget& window, FrameStated stated)> watchFrame;

}  // namespace testing
}  // namespace platform
