#include "window_frame.h"

#include "window_frame_x11.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform {

std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window)
{
#if VELKOR_HAS_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return x11::frameExtentsBeforeShow(window);
#endif
    // Elsewhere the toolkit draws or knows the frame itself once the native window exists.
    window.winId();
    const QMargins margins = window.windowHandle()->frameMargins();
    if (margins.isNull())
        return std::nullopt;
    return FrameExtents{margins.left(), margins.right(), margins.top(), margins.bottom()};
}

}  // namespace platform
