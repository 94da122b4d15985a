#include "window_title.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// The toolkit's own Display, whose requests go out on its one connection; none
// where its X11 platform was built without Xlib.
Display* toolkitDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Workaround(Qt 6.4.2): the toolkit hands the title's UTF-8 to the locale's multibyte conversion for WM_NAME, so under a locale that is not UTF-8 (the C locale, as over a bare remote login) it is the UTF-8 bytes typed as a Latin-1 STRING, which a manager reading only WM_NAME shows as mojibake (Qt 6.8.2 switches the C locale to C.UTF-8 as it starts and writes it right); written again here from the UTF-8 itself, as a STRING where Latin-1 holds the title and as compound text where it does not.
// Around: QXcbWindow::setWindowTitle's WM_NAME (XmbTextListToTextProperty of the title's toLocal8Bit), from QXcbWindow::create and QWindow::setTitle
// Stale: tests/e2e/test_title.sh "the toolkit alone still writes WM_NAME as the title's UTF-8 typed STRING" fails when it is no longer needed; "WM_NAME keeps the title" when it stops working; tests/tst_window_title.cpp "wmNameKeepsTheTitle" rows too
void writeName(QWidget& window, Display* display)
{
    const QWindow* handle = window.windowHandle();
    const WId native = window.internalWinId();
    if (!handle || !native)
        return;
    QByteArray title = handle->title().toUtf8();
    char* list[] = {title.data()};
    XTextProperty name{};
    // A character no encoding of the name holds comes out as a stand-in; an
    // error leaves the toolkit's own name.
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) < Success)
        return;
    XSetWMName(display, Window(native), &name);
    XFree(name.value);
    XFlush(display);
}

// The toolkit writes the name as it creates the native window (once more after
// WinIdChange, so that is too early), for a new title and for the modified mark:
// the show, before the map, and the two changes come after each.
class NameKeeper final : public QObject {
public:
    NameKeeper(QWidget& window, Display* display)
        : QObject(&window)
        , display_(display)
    {
        window.installEventFilter(this);
        writeName(window, display_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowTitleChange:
        case QEvent::ModifiedChange:
            writeName(*static_cast<QWidget*>(watched), display_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    Display* display_;
};

}  // namespace

void keepTitleReadable(QWidget& window)
{
    if (Display* display = toolkitDisplay())
        new NameKeeper(window, display);
}

}  // namespace platform
