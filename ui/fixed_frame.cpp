#include "fixed_frame.h"

#include "platform/window_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <optional>

namespace ui {
namespace {

constexpr Qt::WindowStates kMaximisedOrFullScreen = Qt::WindowMaximized | Qt::WindowFullScreen;
constexpr platform::FrameExtents kNoFrame{0, 0, 0, 0};

// How long the desktop must be still before the window is put right: long enough
// for a manager's run of changes (fluxbox 1.3.5 moves a window to the corner,
// then maximises it), too short to see.
constexpr int kQuietMs = 50;

// Each sum is rounded once, so that at a fractional scale the outer rectangle
// is off by less than one pixel on each side.
QSize clientSize(QSize outer, const platform::FrameExtents& frame)
{
    return {std::max(int(std::lround(outer.width() - frame.left - frame.right)), 1),
        std::max(int(std::lround(outer.height() - frame.top - frame.bottom)), 1)};
}
QPoint clientOffset(const platform::FrameExtents& frame)
{
    return {int(std::lround(frame.left)), int(std::lround(frame.top))};
}

// Within a pixel: the toolkit and the manager round a fractional scale each
// their own way, and a window they disagree on by a pixel is where it belongs.
bool near(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}
bool near(QSize a, QSize b)
{
    return near(QPoint(a.width(), a.height()), QPoint(b.width(), b.height()));
}

// The frame's corner goes where it is asked, the ICCCM way: with north-west
// gravity, so a manager needs no frame extents to put it there; i3 4.22 ignores
// static gravity at the map. QWidget::move() asks so only before the native
// window exists, and Qt 6.4.2's show re-places the window as a client position
// unless the native window's own record agrees with the widget's, size included;
// so the native window is sized, then placed by its frame. Moving the widget
// again here would cost the show a round trip for frame margins not known yet.
void placeFrameBeforeShow(QWidget& window, QPoint corner)
{
    QWindow* native = window.windowHandle();
    native->resize(window.size());
    native->setFramePosition(corner);
}

// Lives as a child of its window and watches the window's own events. Whatever
// the desktop does, the window is put right once it has been still for a moment:
// the frame stated by then is taken if it differs (the one correction), what a
// manager does anyway is undone, and a move the user made becomes the window's
// place only if nothing else came with it.
class FixedFrame final : public QObject {
public:
    FixedFrame(QWidget& window, QRect outer, const platform::FrameExtents& frame)
        : QObject(&window)
        , window_(window)
        , outer_(outer.size())
        , corner_(outer.topLeft())
        , frame_(frame)
    {
        quiet_.setSingleShot(true);
        quiet_.setInterval(kQuietMs);
        connect(&quiet_, &QTimer::timeout, this, &FixedFrame::settle);
        window.installEventFilter(this);
        platform::watchFrame(window, [self = QPointer(this)](const platform::FrameExtents& stated) {
            if (self)
                self->frameStated(stated);
        });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            managerMoves_ = true;  // the map's own moves come first
            quiet_.start();
            break;
        case QEvent::WindowStateChange:
            managerMoves_ = true;  // on its way to the new state
            if (window_.windowState() & kMaximisedOrFullScreen)
                disturbed_ = true;
            quiet_.start();
            break;
        case QEvent::Resize:
            if (!event->spontaneous())
                break;
            // Only a manager resizes it, and a move that comes with that is its own.
            managerMoves_ = true;
            if (!near(window_.size(), clientSize(outer_, frame_)))
                disturbed_ = true;
            quiet_.start();
            break;
        case QEvent::Move:
            if (!event->spontaneous())
                break;
            if (!(window_.windowState() & kMaximisedOrFullScreen) && near(window_.size(), clientSize(outer_, frame_)))
                moved_ = window_.geometry().topLeft() - clientOffset(frame_);
            quiet_.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A manager states another frame for a full screen window, or none: only frames
    // of a window in its own state count. The last one stated before the desktop is
    // still is taken, once: mutter 48 states an empty frame first and its real one
    // 50 ms later, so a frame that changes nothing does not use the correction up.
    void frameStated(const platform::FrameExtents& frame)
    {
        if (corrected_ || (window_.windowState() & kMaximisedOrFullScreen))
            return;
        stated_ = frame;
        quiet_.start();
    }

    void settle()
    {
        if (stated_ && *stated_ != frame_) {
            frame_ = *stated_;
            corrected_ = disturbed_ = true;  // the one correction
        }
        stated_.reset();
        if (moved_ && !disturbed_ && !managerMoves_)
            corner_ = *moved_;
        if (disturbed_)
            putBack();
        disturbed_ = managerMoves_ = false;
        moved_.reset();
    }

    void putBack()
    {
        if (window_.windowState() & kMaximisedOrFullScreen)
            window_.setWindowState(window_.windowState() & ~kMaximisedOrFullScreen);
        const QRect client(corner_ + clientOffset(frame_), clientSize(outer_, frame_));
        if (window_.minimumSize() != client.size())
            window_.setFixedSize(client.size());
        if (window_.geometry() != client)
            window_.setGeometry(client);
    }

    QWidget& window_;
    const QSize outer_;
    QPoint corner_;  // where the frame belongs: where it was placed, then wherever the user moves it
    platform::FrameExtents frame_;
    std::optional<platform::FrameExtents> stated_;  // the last frame stated since the desktop was still
    bool corrected_ = false;
    std::optional<QPoint> moved_;  // a corner the window was moved to since the desktop was last still
    QTimer quiet_;
    bool managerMoves_ = false;  // the moves since the desktop was last still were not the user's
    bool disturbed_ = false;
};

}  // namespace

void fitFixedWindow(QWidget& window, QRect outer)
{
    // The manager sizes its frame by these hints, and the native window is made
    // where it will be shown.
    window.setFixedSize(outer.size());
    window.move(outer.topLeft());
    platform::createOnPrimaryScreen(window);
    platform::offerNoResize(window);
    // 1. Place, 2. size: the client is what the frame leaves of the outer size.
    const platform::FrameExtents frame = platform::askFrameExtents(window).value_or(kNoFrame);
    window.setFixedSize(clientSize(outer.size(), frame));
    placeFrameBeforeShow(window, outer.topLeft());
    // 3. Correct once, and keep it so.
    new FixedFrame(window, outer, frame);
}

}  // namespace ui
