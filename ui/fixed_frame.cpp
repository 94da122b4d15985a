#include "fixed_frame.h"

#include "platform/frame_model.h"
#include "platform/window_frame.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <utility>
#include <vector>

namespace ui {
namespace {

namespace frame = platform::frame;

constexpr Qt::WindowStates kMaximisedOrFullScreen = Qt::WindowMaximized | Qt::WindowFullScreen;

frame::Point toPoint(QPoint p)
{
    return {p.x(), p.y()};
}
frame::Size toSize(QSize s)
{
    return {s.width(), s.height()};
}
QPoint toQPoint(frame::Point p)
{
    return {p.x, p.y};
}
QSize toQSize(frame::Size s)
{
    return {s.width, s.height};
}

// Workaround(Qt 6.4.2): QWidget::move() asks for the frame's corner only before the native window exists, and the show re-places a created window as a client position unless the native window's own record agrees with the widget's, size included.
// Around: QWidgetPrivate::show_sys, QWindow::setFramePosition
// Stale: tests/e2e/test_desktop.sh "the toolkit alone places a created window by its client" fails when it is no longer needed; "outer frame under $1", row i3, when it stops working
// The corner is asked with north-west gravity, so a manager needs no frame
// extents to put it there (i3 4.22 ignores static gravity at the map).
void placeFrameBeforeShow(QWidget& window, QPoint corner)
{
    QWindow* native = window.windowHandle();
    native->resize(window.size());
    native->setFramePosition(corner);
}

// Lives as a child of its window: tells the frame's model each thing the desktop
// does, as it comes, and carries out what the model asks.
class FixedFrame final : public QObject {
public:
    FixedFrame(QWidget& window, const frame::Settings& settings)
        : QObject(&window)
        , window_(window)
        , model_(frame::initialModel(settings))
    {
        clock_.start();
        for (const frame::Bound bound :
            {frame::Bound::Quiet, frame::Bound::Restore, frame::Bound::Withdrawal, frame::Bound::Map}) {
            auto* timer = bounds_[int(bound)] = new QTimer(this);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);  // never early: the model reads the clock too
            connect(timer, &QTimer::timeout, this, [this, bound] { tell(frame::facts::Passed{bound}); });
        }
        bounds_[int(frame::Bound::Quiet)]->setObjectName(QStringLiteral("moveStandsAlone"));  // a test waits on it
        window.installEventFilter(this);
        platform::watchFrame(window,
            {[self = QPointer(this)](const platform::FrameExtents& frame) {
                 if (self)
                     self->tell(frame::facts::Stated{frame});
             },
                [self = QPointer(this)] {
                    if (self)
                        self->tell(frame::facts::Arrived{});
                },
                [self = QPointer(this)] {
                    if (self)
                        self->tell(frame::facts::LetGo{});
                },
                [self = QPointer(this)] {
                    // Looked at once the toolkit has taken the notice in too.
                    if (self)
                        QMetaObject::invokeMethod(
                            self, [self] { self->tell(frame::facts::Answered{}); }, Qt::QueuedConnection);
                },
                [self = QPointer(this)](bool managed) {
                    if (self)
                        self->tell(frame::facts::WmState{managed});
                }});
        tell(frame::facts::Stated{});  // no answer yet: the client is the outer size
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (model_.phase != frame::Phase::Placing || event->spontaneous())
                break;
            // Before the map: the answer, if it is on its way, still sizes the first paint.
            platform::awaitFrame(window_);
            tell(frame::facts::Shown{toPoint(window_.geometry().topLeft())});
            break;
        case QEvent::WindowStateChange:
            // The desktop's word only: the toolkit says a state asked away is gone
            // at once, whether or not the manager keeps it.
            if (event->spontaneous())
                tell(frame::facts::StateChanged{bool(window_.windowState() & kMaximisedOrFullScreen),
                    bool(static_cast<QWindowStateChangeEvent*>(event)->oldState() & kMaximisedOrFullScreen)});
            break;
        case QEvent::Resize:
            if (event->spontaneous())
                tell(frame::facts::Resized{toSize(window_.size())});
            break;
        case QEvent::Move:
            if (event->spontaneous())
                tell(frame::facts::Moved{toPoint(window_.geometry().topLeft())});
            break;
        default:
            break;
        }
        return false;
    }

private:
    void tell(frame::Event what)
    {
        model_.settings.quiet = frame::Time(testing::moveStandsAlone.count());  // a test may change it as it goes
        frame::Step step = frame::step(model_, {frame::Time(clock_.elapsed()), std::move(what)});
        model_ = std::move(step.next);
        pending_.insert(pending_.end(), step.actions.begin(), step.actions.end());
        if (pending_.empty())
            return;
        // Before the show the answer sizes the first paint at once; after it, the
        // toolkit is still delivering the change that called for the actions.
        if (model_.phase == frame::Phase::Placing)
            carryOut();
        else if (!queued_)
            queued_ = QMetaObject::invokeMethod(this, &FixedFrame::carryOut, Qt::QueuedConnection);
    }

    void carryOut()
    {
        queued_ = false;
        for (const frame::Action& action : std::exchange(pending_, {}))
            std::visit([this](const auto& a) { act(a); }, action);
    }

    void act(const frame::actions::SizeClient& a)
    {
        // A manager may have sized it past its hints: the size is asked again too.
        if (window_.minimumSize() != toQSize(a.client) || window_.size() != toQSize(a.client))
            window_.setFixedSize(toQSize(a.client));
    }
    void act(const frame::actions::PlaceBeforeShow& a) { placeFrameBeforeShow(window_, toQPoint(a.corner)); }
    void act(const frame::actions::AskClient& a)
    {
        window_.windowHandle()->setGeometry(QRect(toQPoint(a.asked.corner), toQSize(a.asked.size)));
    }
    void act(const frame::actions::AskCorner& a)
    {
        // The corner is asked with the size the native window has: the fixed one first.
        QWindow* native = window_.windowHandle();
        if (native->size() != window_.minimumSize())
            native->resize(window_.minimumSize());
        if (!platform::askFrameCorner(window_, toQPoint(a.corner)))
            window_.windowHandle()->setGeometry(QRect(toQPoint(a.corner + model_.offset), window_.size()));
    }
    void act(const frame::actions::AskFrame&) { platform::askFrame(window_); }
    void act(const frame::actions::DropStates&)
    {
        if (window_.windowState() & kMaximisedOrFullScreen)
            window_.setWindowState(window_.windowState() & ~kMaximisedOrFullScreen);
    }
    void act(const frame::actions::Withdraw&) { platform::withdraw(window_); }
    void act(const frame::actions::MapAgain& a) { platform::mapAgain(window_, a.withoutDropped); }
    void act(const frame::actions::Start& a) { bounds_[int(a.bound)]->start(a.after); }

    QWidget& window_;
    frame::FrameModel model_;
    std::vector<frame::Action> pending_;
    bool queued_ = false;
    QElapsedTimer clock_;
    QTimer* bounds_[4] = {};  // one for each of the model's bounds
};

}  // namespace

void fitFixedWindow(QWidget& window, const FixedPlace& place)
{
    // The manager sizes its frame by these hints, and the native window is made
    // where it will be shown.
    window.setFixedSize(place.outer.size());
    window.move(place.outer.topLeft());
    platform::createOnPrimaryScreen(window);
    platform::offerNoResize(window);
    // At a scale that is not positive no size of the native window is one: the
    // window system would be asked for a pixel, which the toolkit cannot paint.
    if (!(window.windowHandle()->devicePixelRatio() > 0))
        return;
    frame::Settings settings{toSize(place.outer.size()), toPoint(place.outer.topLeft()), toSize(place.leastClient)};
    if (place.centredIn)
        settings.centredIn = frame::Rect{toPoint(place.centredIn->topLeft()), toSize(place.centredIn->size())};
    // Asked now, answered while the controls are built: sized again by the answer at the show.
    new FixedFrame(window, settings);
}

}  // namespace ui
