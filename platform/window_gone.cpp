#include "window_gone.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace platform {
namespace {

// The native window the toolkit holds for widget now, without making one.
xcb_window_t currentNativeWindow(const QWidget& widget)
{
    const QWindow* window = widget.windowHandle();
    return window && window->handle() ? xcb_window_t(window->winId()) : 0;
}

// The toolkit hears of a top-level's destruction (it selects its structure
// notices) and does nothing with it. A notice for the window the toolkit holds
// now is another client's doing: the toolkit takes its own away before it asks
// for the destruction, and a re-created one has a new number.
class GoneWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    GoneWatch(QWidget& widget, std::function<void()> gone)
        : QObject(&widget)
        , widget_(widget)
        , gone_(std::move(gone))
    {
        qGuiApp->installNativeEventFilter(this);
    }
    // The base's destructor takes the filter off the application.

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY || destroyed_)
            return false;
        const xcb_window_t window = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
        if (window == 0 || window != currentNativeWindow(widget_))
            return false;
        destroyed_ = window;
        // Once the toolkit has taken the notice in: it is delivering it now.
        QMetaObject::invokeMethod(
            this, [this] { gone_(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget& widget_;
    std::function<void()> gone_;
    xcb_window_t destroyed_ = 0;  // told once
};

}  // namespace

void watchNativeWindowGone(QWidget& window, std::function<void()> gone)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        new GoneWatch(window, std::move(gone));
}

}  // namespace platform
