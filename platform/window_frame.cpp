#include "window_frame.h"

#include "window_frame_x11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

void createOnPrimaryScreen(QWidget& window)
{
    if (QScreen* primary = QGuiApplication::primaryScreen())
        window.setScreen(primary);
    if (onX11())
        x11::askAtoms();
    window.winId();
}

void offerNoResize(QWidget& window)
{
    if (onX11())
        x11::offerNoResize(window);
    // elsewhere the toolkit's fixed size says it all
}

void watchFrame(QWidget& window, FrameEvents events)
{
    if (const auto& standIn = testing::watchFrame.standIn())
        return standIn(window, std::move(events));
    if (onX11())
        return x11::watchFrame(window, std::move(events));
    // Elsewhere the toolkit draws or knows the frame itself once the native window exists.
    const QMargins margins = window.windowHandle()->frameMargins();
    if (!margins.isNull() && events.stated)
        events.stated(FrameExtents{
            double(margins.left()), double(margins.right()), double(margins.top()), double(margins.bottom())});
}

void awaitFrame(QWidget& window)
{
    if (const auto& standIn = testing::awaitFrame.standIn())
        return standIn(window);
    if (onX11())
        x11::awaitFrame(window);
}

bool askFrameCorner(QWidget& window, QPoint corner)
{
    // Over X11 the toolkit asks a frame-inclusive place as it is, by north-west
    // gravity, and the manager puts its frame there; elsewhere the toolkit
    // would place it by a frame of its own idea.
    if (!onX11())
        return false;
    window.windowHandle()->setFramePosition(corner);
    return true;
}

void askFrame(QWidget& window)
{
    if (onX11())
        x11::askFrame(window);
}

void withdraw(QWidget& window)
{
    if (onX11())
        x11::withdraw(window);
}

void mapAgain(QWidget& window, bool withoutDropped)
{
    // Elsewhere the toolkit's own show is all a window can ask.
    if (onX11())
        x11::mapAgain(window, withoutDropped);
    else
        window.show();
}

}  // namespace platform
