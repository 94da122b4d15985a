#include "window_frame.h"

#include "window_frame_x11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <map>

namespace platform {
namespace {

// The watcher of each watched window, for the test hook.
std::map<const QWidget*, FrameChanged>& watchers()
{
    static std::map<const QWidget*, FrameChanged> all;
    return all;
}

bool onX11()
{
#if VELKOR_HAS_XCB
    return QGuiApplication::platformName() == QLatin1String("xcb");
#else
    return false;
#endif
}

}  // namespace

std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& window)
{
    // Created where it will be shown, so that its frame is measured at that screen's scale.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        window.setScreen(primary);
#if VELKOR_HAS_XCB
    if (onX11())
        return x11::frameExtentsBeforeShow(window);
#endif
    // Elsewhere the toolkit draws or knows the frame itself once the native window exists.
    window.winId();
    const QMargins margins = window.windowHandle()->frameMargins();
    if (margins.isNull())
        return std::nullopt;
    return FrameExtents{
        double(margins.left()), double(margins.right()), double(margins.top()), double(margins.bottom())};
}

void watchFrame(QWidget& window, FrameChanged changed)
{
    watchers()[&window] = changed;
    QObject::connect(&window, &QObject::destroyed, [key = &window] { watchers().erase(key); });
#if VELKOR_HAS_XCB
    if (onX11())
        x11::watchFrame(window, std::move(changed));
#endif
}

namespace testing {

void stateFrame(QWidget& window, const FrameExtents& frame)
{
    const auto watcher = watchers().find(&window);
    if (watcher != watchers().end())
        watcher->second(frame);
}

}  // namespace testing
}  // namespace platform
