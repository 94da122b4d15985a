#include "fixed_frame.h"

#include "platform/window_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace ui {
namespace {

constexpr Qt::WindowStates kLarger = Qt::WindowMaximized | Qt::WindowFullScreen;

// Edges round to the nearest pixel, so that at a fractional frame the outer
// rectangle is off by less than one device pixel on each side.
QRect clientInside(QRect outer, const platform::FrameExtents& frame)
{
    const int width = int(std::lround(outer.width() - frame.left - frame.right));
    const int height = int(std::lround(outer.height() - frame.top - frame.bottom));
    return {outer.x() + int(std::lround(frame.left)), outer.y() + int(std::lround(frame.top)), std::max(width, 1),
        std::max(height, 1)};
}

// Lives as a child of its window and watches the window's own events.
class FixedFrame final : public QObject {
public:
    FixedFrame(QWidget& window, QRect outer, const platform::FrameExtents& assumed)
        : QObject(&window)
        , window_(window)
        , outer_(outer)
        , client_(clientInside(outer, assumed))
        , assumedClient_(client_)
    {
        window.installEventFilter(this);
        platform::watchFrame(window, [self = QPointer(this)](const platform::FrameExtents& frame) {
            if (self)
                self->frameStated(frame);
        });
    }

    QRect client() const { return client_; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            if (window_.windowState() & kLarger)
                restoreSoon();
            break;
        case QEvent::Resize:
            if (event->spontaneous() && window_.size() != client_.size())
                restoreSoon();
            break;
        case QEvent::Move:
            // The user may move it: that is where it goes back to.
            if (event->spontaneous() && window_.size() == client_.size() && !(window_.windowState() & kLarger))
                client_.moveTopLeft(window_.geometry().topLeft());
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The first frame that differs from the one assumed is taken, once; a frame
    // that gives the same client changes nothing.
    void frameStated(const platform::FrameExtents& frame)
    {
        const QRect client = clientInside(outer_, frame);
        if (corrected_ || client == assumedClient_)
            return;
        corrected_ = true;
        client_ = client;
        window_.setFixedSize(client.size());
        window_.setGeometry(client);
    }

    // After the event that brought the change has been dealt with by everyone.
    void restoreSoon()
    {
        if (restorePending_)
            return;
        restorePending_ = true;
        QTimer::singleShot(0, this, [this] {
            restorePending_ = false;
            if (window_.windowState() & kLarger)
                window_.setWindowState(window_.windowState() & ~kLarger);
            if (window_.geometry() != client_)
                window_.setGeometry(client_);
        });
    }

    QWidget& window_;
    const QRect outer_;
    QRect client_;  // where the window belongs: fitted, then wherever the user moves it
    const QRect assumedClient_;
    bool corrected_ = false;
    bool restorePending_ = false;
};

}  // namespace

void fitFixedWindow(QWidget& window, QRect outer)
{
    // The manager sizes its frame by these hints, and the native window is made
    // where it will be shown.
    window.setFixedSize(outer.size());
    window.move(outer.topLeft());
    const auto frame = platform::frameExtentsBeforeShow(window).value_or(platform::FrameExtents{0, 0, 0, 0});
    const QRect client = (new FixedFrame(window, outer, frame))->client();
    window.setFixedSize(client.size());
    window.setGeometry(client);
}

}  // namespace ui
