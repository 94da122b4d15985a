#include "fixed_frame.h"

#include "platform/window_frame.h"

#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <optional>
#include <utility>

namespace ui {
namespace {

constexpr Qt::WindowStates kMaximisedOrFullScreen = Qt::WindowMaximized | Qt::WindowFullScreen;
constexpr platform::FrameExtents kNoFrame{0, 0, 0, 0};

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
// A place asked for is the X border's corner; the toolkit reports the client's inside it.
QPoint borderOffset(const platform::FrameExtents& frame)
{
    const int border = int(std::lround(frame.border));
    return {border, border};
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

// Workaround(Qt 6.4.2): QWidget::move() asks for the frame's corner only before the native window exists, and the show re-places a created window as a client position unless the native window's own record agrees with the widget's, size included.
// Around: QWidgetPrivate::show_sys, QWindow::setFramePosition
// Stale: tests/e2e/test_desktop.sh "the toolkit alone places a created window by its client" fails when it is no longer needed; "outer frame under $desktop", row i3, when it stops working
// The corner is asked with north-west gravity, so a manager needs no frame
// extents to put it there (i3 4.22 ignores static gravity at the map).
void placeFrameBeforeShow(QWidget& window, QPoint corner)
{
    QWindow* native = window.windowHandle();
    native->resize(window.size());
    native->setFramePosition(corner);
}

// Lives as a child of its window and judges each thing the desktop does as it
// comes: the answer before the show sizes the window; the frame a manager first
// states once it has the window is taken, and the window put right by it; a
// state or a size the window does not allow is undone at once; a new manager
// gets the same again.
class FixedFrame final : public QObject {
public:
    FixedFrame(QWidget& window, QRect outer)
        : QObject(&window)
        , window_(window)
        , outer_(outer.size())
        , corner_(outer.topLeft())
        , moveStands_(this)
    {
        moveStands_.setObjectName(QStringLiteral("moveStandsAlone"));  // a test waits on it
        moveStands_.setSingleShot(true);
        connect(&moveStands_, &QTimer::timeout, this, &FixedFrame::takeUsersMove);
        window.installEventFilter(this);
        platform::watchFrame(window,
            {[self = QPointer(this)](const platform::FrameExtents& frame) {
                 if (self)
                     self->frameStated(frame);
             },
                [self = QPointer(this)] {
                    if (self)
                        self->managerChanged();
                },
                [self = QPointer(this)] {
                    if (self)
                        self->released();
                },
                [self = QPointer(this)] {
                    // Looked at once the toolkit has taken the notice in too.
                    if (self)
                        QMetaObject::invokeMethod(self, &FixedFrame::configured, Qt::QueuedConnection);
                }});
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (shown_ || event->spontaneous())
                break;
            // Before the map: the answer, if it is on its way, still sizes the first paint.
            platform::awaitFrame(window_);
            shown_ = true;
            managersMove();  // the map's own moves come first
            break;
        case QEvent::WindowStateChange:
            if (window_.windowState() & kMaximisedOrFullScreen)
                putBackSoon();
            // A manager's own moves come on its way to or from a maximised or full
            // screen state; minimised and restored, a window stands where it stood.
            if ((window_.windowState() | static_cast<QWindowStateChangeEvent*>(event)->oldState())
                & kMaximisedOrFullScreen)
                managersMove();
            break;
        case QEvent::Resize:
            if (!event->spontaneous() || !shown_)
                break;
            managersMove();  // only a manager resizes it, and a move that comes with that is its own
            if (!near(window_.size(), clientSize(outer_, frame_)))
                putBackSoon();
            break;
        case QEvent::Move:
            if (event->spontaneous() && shown_)
                moved();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Only the first frame a manager states once it has the window is its real
    // one: an empty frame comes on the way to the real one (mutter 48) or as a
    // manager lets the window go, and one stated for a maximised or full screen
    // window is that state's.
    void frameStated(const platform::FrameExtents& frame)
    {
        if (!shown_) {  // the answer to the request: the first paint's size
            frame_ = frame;
            window_.setFixedSize(clientSize(outer_, frame_));
            placeFrameBeforeShow(window_, corner_);
            return;
        }
        if (taken_ || frame == kNoFrame || (window_.windowState() & kMaximisedOrFullScreen))
            return;
        taken_ = true;
        const bool retaken = std::exchange(letGo_, false);
        if (frame == frame_ && !newManager_ && !retaken)
            return;  // the frame the window was sized for: nothing to put right
        frame_ = frame;
        newManager_ = false;
        managersMove();
        putBackSoon();  // a new manager frames the client where the old one left it
    }

    // Until another manager states the frame, the window's moves are not the user's:
    // a manager that lets a window go puts it where its frame stood.
    void released()
    {
        taken_ = false;
        letGo_ = true;
        managersMove();
    }

    void managerChanged()
    {
        taken_ = false;
        newManager_ = true;
        managersMove();
    }

    // A manager that has just started may drop what it is asked until it has
    // taken every window (openbox 3.6.1), telling the window it stands where it
    // stood: asked again, a few times at most, should it never grant it. One
    // that has refused them all and still states the window maximised keeps the
    // state whatever the window asks: the window is withdrawn and mapped again
    // without it, once until a put-back lands, so that a manager that maximises
    // every window it takes is not asked round and round.
    void configured()
    {
        if (!asked_ || near(window_.geometry().topLeft(), *asked_))
            return;
        if (deniedAsks_ < 3) {
            ++deniedAsks_;
            putBackSoon();
        } else if (mayRemap_ && platform::remapWithoutMaximised(window_)) {
            mayRemap_ = false;
        }
    }

    // A move comes from the user, from the manager on its way to something else,
    // or in answer to the window being put back.
    void moved()
    {
        const QPoint corner = window_.geometry().topLeft() - clientOffset(frame_);
        if (asked_) {
            const bool landed = near(window_.geometry().topLeft(), *asked_);
            asked_.reset();
            if (landed) {
                deniedAsks_ = 0;
                mayRemap_ = true;
            }
            // The manager took the request another way: asked once more, and no more.
            askedAgain_ = !landed && !askedAgain_;
            if (askedAgain_)
                putBackSoon();
            return;
        }
        if ((window_.windowState() & kMaximisedOrFullScreen) || !near(window_.size(), clientSize(outer_, frame_)))
            return;
        if (managerMoves_ || letGo_) {  // on its way to or from a change of its own
            if (corner != corner_)
                putBackSoon();
            return;
        }
        usersMove_ = corner;
        moveStands_.start(testing::moveStandsAlone);
    }

    // A manager's move comes with the change it makes, just after it (awesome 4.3
    // moves a window once it has set it maximised) or just before (fluxbox 1.3.5
    // has been seen moving one to the corner on its way to maximising it): a move
    // is taken as the user's only once it has stood alone for a moment.
    void managersMove()
    {
        managerMoves_ = true;
        usersMove_.reset();
        moveStands_.start(testing::moveStandsAlone);
    }
    void takeUsersMove()
    {
        if (usersMove_ && !managerMoves_)
            corner_ = *usersMove_;
        usersMove_.reset();
        managerMoves_ = false;
    }

    // Queued: the toolkit is still delivering the change that calls for it.
    void putBackSoon()
    {
        if (!putBackQueued_)
            QMetaObject::invokeMethod(this, &FixedFrame::putBack, Qt::QueuedConnection);
        putBackQueued_ = true;
    }
    void putBack()
    {
        putBackQueued_ = false;
        if (window_.windowState() & kMaximisedOrFullScreen)
            window_.setWindowState(window_.windowState() & ~kMaximisedOrFullScreen);
        const QRect client(corner_ + clientOffset(frame_), clientSize(outer_, frame_));
        // The new size is asked with the place the native window last had, which
        // a manager that has just framed the window has moved: the whole rectangle
        // is asked again.
        const bool resized = window_.minimumSize() != client.size();
        if (resized)
            window_.setFixedSize(client.size());
        else if (window_.geometry() == client)
            return;
        asked_ = client.topLeft();  // before the request: a platform may move the window within it
        // Managers read a place asked two ways: as the client's (ctwm 4.0.3 puts
        // the client there whatever the gravity), or as the frame's corner by
        // the gravity (openbox 3.6.1, started again under the window, leaves a
        // client's place where its new frame stands). A move the manager has
        // answered by leaving the window where it stood is asked the other way.
        const bool sizeRight = !resized && window_.size() == client.size();
        if (!(sizeRight && deniedAsks_ > 0 && platform::askFrameCorner(window_, corner_)))
            window_.windowHandle()->setGeometry(client.translated(-borderOffset(frame_)));
    }

    QWidget& window_;
    const QSize outer_;
    QPoint corner_;  // where the frame belongs: where it was placed, then wherever the user moves it
    platform::FrameExtents frame_ = kNoFrame;
    bool shown_ = false;
    bool taken_ = false;  // the manager's real frame is in force
    bool newManager_ = false;
    bool letGo_ = false;  // the manager let the window go, and none has stated its frame since
    int deniedAsks_ = 0;  // put-backs the manager answered by leaving the window where it was
    bool mayRemap_ = true;  // no remap since a put-back last landed
    std::optional<QPoint> asked_;  // where the window was last put back, until it has moved there
    bool askedAgain_ = false;
    bool putBackQueued_ = false;
    std::optional<QPoint> usersMove_;  // a corner the window was moved to, until the move stands alone
    bool managerMoves_ = false;  // the moves until then are the manager's, on its way to a change
    QTimer moveStands_;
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
    // At a scale that is not positive no size of the native window is one: the
    // window system would be asked for a pixel, which the toolkit cannot paint.
    if (!(window.windowHandle()->devicePixelRatio() > 0))
        return;
    // Asked now, answered while the controls are built: sized again by the answer at the show.
    new FixedFrame(window, outer);
    placeFrameBeforeShow(window, outer.topLeft());
}

}  // namespace ui
