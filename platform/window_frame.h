// How wide a frame the desktop will put around a top-level window, asked before
// the window is first shown so that it can be sized and placed without a jump.
#pragma once

#include <optional>

class QWidget;

namespace platform {

struct FrameExtents {
    int left, right, top, bottom;
};

// The frame the window manager will give window, which must not be shown yet.
// Nothing where no manager answers within a short bound: the window then has no
// frame of its own to allow for.
std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window);

}  // namespace platform
