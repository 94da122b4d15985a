#include "window_frame_x11.h"

#include "x11_rules.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
const QString kWatchName = QStringLiteral("velkor-frame-watch");

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

enum Atom {
    NetSupported,
    NetSupportingWmCheck,
    NetRequestFrameExtents,
    NetFrameExtents,
    MotifWmHints,
    NetWmState,
    NetWmStateMaximizedVert,
    NetWmStateMaximizedHorz,
    NetWmStateFullscreen,
    WmState,
    ReadMark,
    AtomCount
};

xcb_connection_t* toolkitConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

constexpr std::string_view kAtomNames[AtomCount]
    = {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
        "_MOTIF_WM_HINTS", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
        "_NET_WM_STATE_FULLSCREEN", "WM_STATE", "_VELKOR_READ_MARK"};

// Interned once for the connection they were asked on: an atom holds for as long
// as the server runs, and the toolkit keeps one connection to one server.
struct Interned {
    xcb_connection_t* on = nullptr;
    bool read = false;
    std::array<xcb_intern_atom_cookie_t, AtomCount> asked{};
    std::array<xcb_atom_t, AtomCount> atoms{};
};
Interned& interned()
{
    static Interned all;
    return all;
}

// Asked before the toolkit makes the native window, whose making waits on the
// server itself: the answers are in by the time they are read.
void askAtoms(xcb_connection_t* connection)
{
    Interned& all = interned();
    if (all.on == connection)
        return;
    all = Interned{connection};
    for (int i = 0; i < AtomCount; ++i)
        all.asked[i] = xcb_intern_atom(connection, false, std::uint16_t(kAtomNames[i].size()), kAtomNames[i].data());
}

const std::array<xcb_atom_t, AtomCount>& atoms(xcb_connection_t* connection)
{
    askAtoms(connection);
    Interned& all = interned();
    if (!all.read) {
        for (int i = 0; i < AtomCount; ++i) {
            ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, all.asked[i], nullptr));
            all.atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        all.read = true;
    }
    return all.atoms;
}

// The root of the screen the toolkit opened, named by DISPLAY as it was.
xcb_window_t rootWindow(xcb_connection_t* connection)
{
    char* host = nullptr;
    int display = 0, screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; roots.rem && screen > 0; --screen)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data->root : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

ReplyPtr<xcb_get_property_reply_t> reply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

xcb_get_property_cookie_t askProperty(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    return xcb_get_property(connection, false, window, name, type, 0, length);
}

std::span<const std::uint32_t> values(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply)),
        std::size_t(xcb_get_property_value_length(reply)) / 4};
}

// Watches one window for as long as it lives, on the connection the toolkit
// made it on: the frame its manager states, its map state and X border, and
// the manager's check window on the root.
class FrameWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    FrameWatch(QWidget& widget, xcb_connection_t* connection, FrameEvents events)
        : QObject(&widget)
        , widget_(widget)
        , connection_(connection)
        , atom_(atoms(connection))
        , window_(xcb_window_t(widget.winId()))
        , root_(rootWindow(connection))
        , events_(std::move(events))
    {
        // Sent first, answered while the window's controls are built; what the root
        // says is read at the show, by when it has long come.
        rootCheck_ = askProperty(connection_, root_, atom_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
        supported_ = askProperty(connection_, root_, atom_[NetSupported], XCB_ATOM_ATOM, 1024);
        rootWatched_ = xcb_get_window_attributes(connection_, root_);
        askFrame();
        requestedAt_ = Clock::now();
        setObjectName(kWatchName);
        qGuiApp->installNativeEventFilter(this);
    }
    // The base's destructor takes the filter off the application.

    // Waits on nothing but the answer: the root's replies were asked with the
    // request, and the check window's own word is asked with the frame and read
    // in the same round trip, or, where the manager will not answer before the map,
    // whenever it is in.
    void await()
    {
        if (awaited_)
            return;
        awaited_ = true;
        const auto onRoot = reply(connection_, rootCheck_);
        const auto supported = reply(connection_, supported_);
        watchRoot(rootWatched_);
        named_ = values(onRoot.get()).empty() ? 0 : values(onRoot.get())[0];
        if (!named_)
            return;  // no manager runs
        const auto itselfCookie = askProperty(connection_, named_, atom_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
        const auto listed = values(supported.get());
        if (answered_ || std::find(listed.begin(), listed.end(), atom_[NetRequestFrameExtents]) == listed.end()) {
            // Answered already, or by a manager that does not list the request, which
            // answers it, if at all, when it takes the window: its check window is
            // taken once the reply is in.
            checkAsked_ = itselfCookie;
            xcb_flush(connection_);
            return;
        }
        // One round trip, timed: the check window's own word and the answer, if it
        // has come, asked together and read after.
        const auto start = Clock::now();
        const auto extentsCookie = askFrameExtents();
        const auto itself = reply(connection_, itselfCookie);
        const auto extents = reply(connection_, extentsCookie);
        const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        heed(liveCheckWindow(values(onRoot.get()), values(itself.get())));
        if (state(values(extents.get())) || !manager_ || answered_)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            requestedAt_ + answerBound(roundTrip) - Clock::now());
        if (left.count() <= 0)
            return;
        QEventLoop wait;  // ended by the answer, or by the bound
        QTimer::singleShot(left, &wait, &QEventLoop::quit);
        waiting_ = &wait;
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        waiting_ = nullptr;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        takeCheck();
        takeReads(false);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->window == window_ && notify->atom == atom_[NetFrameExtents]
                && notify->state == XCB_PROPERTY_NEW_VALUE) {
                // Stated while the window is off screen: a manager letting it go, or
                // one taking it (mutter 48 frames it before it maps it again); read
                // again once a manager's frame has it back on screen.
                if (!mapped_ && everMapped_) {
                    statedOffScreen_ = true;
                    break;
                }
                // A change the server made before it read the extents last asked for
                // is in that reply already.
                if (readSince(notify->sequence))
                    break;
                if (waiting_)  // the answer awaited before the map
                    state(values(reply(connection_, askFrameExtents()).get()));
                else
                    readLater(Read::Frame, true);
            } else if (notify->window == root_ && notify->atom == atom_[NetSupportingWmCheck]) {
                takeReads(true);
                checkChanged();
            } else if (notify->window == window_ && notify->atom == atom_[WmState] && events_.wmState) {
                readLater(Read::WmState, notify->state != XCB_PROPERTY_DELETE);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (manager_ && static_cast<const xcb_destroy_notify_event_t*>(message)->window == manager_)
                manager_ = 0;
            break;
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
            if (reparent->window == window_)
                framed_ = reparent->parent != root_;
            if (reparent->window == window_ && reparent->parent == root_ && everMapped_ && events_.released) {
                takeReads(true);  // what the manager said before it let go is its own
                lastStated_.reset();
                events_.released();
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            if (static_cast<const xcb_map_notify_event_t*>(message)->window != window_)
                break;
            mapped_ = everMapped_ = true;
            if (std::exchange(statedOffScreen_, false) && framed_)
                state(values(reply(connection_, askFrameExtents()).get()));
            break;
        case XCB_UNMAP_NOTIFY:
            if (static_cast<const xcb_unmap_notify_event_t*>(message)->window == window_)
                takeReads(true);  // what was stated on screen, said before the window is off it
            if (static_cast<const xcb_unmap_notify_event_t*>(message)->window == window_)
                mapped_ = false;
            break;
        case XCB_CONFIGURE_NOTIFY: {
            // The server's own notice has the border as it is; a manager's may not.
            const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
            if ((event->response_type & 0x80) && configure->window == window_ && events_.configured)
                events_.configured();
            if (!(event->response_type & 0x80) && configure->window == window_ && configure->border_width != border_) {
                border_ = configure->border_width;
                if (mapped_ || !everMapped_)
                    state(extents_);
            }
            break;
        }
        default:
            break;
        }
        return false;  // the toolkit takes note of all of them too
    }

    // The frame asked of whichever manager runs: one that states it only when
    // asked answers for itself, rather than leave the last one's.
    void askFrame()
    {
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window_;
        request.type = atom_[NetRequestFrameExtents];
        xcb_send_event(connection_, false, root_,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&request));
        xcb_flush(connection_);
    }

    // ICCCM's withdrawal: the window unmapped, and the manager told so by a
    // synthetic UnmapNotify on the root, which a manager heeds whether or not it
    // saw the real one.
    void withdraw()
    {
        xcb_unmap_window(connection_, window_);
        xcb_unmap_notify_event_t unmap{};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = root_;
        unmap.window = window_;
        std::array<char, 32> sent{};  // the server reads 32 bytes, and this event is shorter
        std::memcpy(sent.data(), &unmap, sizeof unmap);
        xcb_send_event(connection_, false, root_,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, sent.data());
        xcb_flush(connection_);
    }

    // Let go: the state the manager left is written without what it kept, as a
    // client may on a withdrawn window, and the window mapped again for a manager
    // to take anew.
    void mapAgain(bool withoutDropped)
    {
        if (withoutDropped) {
            const auto state = reply(connection_, askState());
            const auto listed = values(state.get());
            const auto kept = withoutStates(listed, droppedStates());
            if (kept.size() != listed.size())
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom_[NetWmState], XCB_ATOM_ATOM, 32,
                    std::uint32_t(kept.size()), kept.data());
        }
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }

private:
    std::array<std::uint32_t, 3> droppedStates() const
    {
        return {atom_[NetWmStateMaximizedVert], atom_[NetWmStateMaximizedHorz], atom_[NetWmStateFullscreen]};
    }
    xcb_get_property_cookie_t askState()
    {
        return askProperty(connection_, window_, atom_[NetWmState], XCB_ATOM_ATOM, 64);
    }

    xcb_get_property_cookie_t askFrameExtents()
    {
        const auto cookie = askProperty(connection_, window_, atom_[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
        extentsAsked_ = cookie.sequence;
        return cookie;
    }

    bool readSince(std::uint16_t eventSequence) const
    {
        return extentsAsked_ && readAfterEvent(extentsAsked_, eventSequence);
    }

    enum class Read { Frame, WmState };
    struct Asked {
        Read what;
        std::optional<xcb_get_property_cookie_t> cookie;  // none: the property is gone
    };

    // Read without waiting, once the window is shown: the reply is taken in at the
    // first event after it has come, and a change of nothing to a mark of the
    // window's own brings one after it at the latest. What it says is passed on in
    // the order the notices came.
    void readLater(Read what, bool there)
    {
        Asked asked{what, std::nullopt};
        if (there) {
            asked.cookie = what == Read::Frame ? askFrameExtents()
                                               : askProperty(connection_, window_, atom_[WmState], atom_[WmState], 2);
            xcb_change_property(
                connection_, XCB_PROP_MODE_APPEND, window_, atom_[ReadMark], XCB_ATOM_CARDINAL, 32, 0, nullptr);
            xcb_flush(connection_);
        }
        asked_.push_back(asked);
    }

    // The reads whose replies are in, or, with wait, all of them.
    void takeReads(bool wait)
    {
        while (!asked_.empty()) {
            ReplyPtr<xcb_get_property_reply_t> got;
            if (const auto& cookie = asked_.front().cookie) {
                void* in = nullptr;
                xcb_generic_error_t* error = nullptr;
                if (wait)
                    in = xcb_get_property_reply(connection_, *cookie, &error);
                else if (!xcb_poll_for_reply(connection_, cookie->sequence, &in, &error))
                    return;
                got.reset(static_cast<xcb_get_property_reply_t*>(in));
                std::free(error);
            }
            const Read what = asked_.front().what;
            asked_.pop_front();
            if (what == Read::Frame)
                state(values(got.get()));
            else if (events_.wmState)
                events_.wmState(!letGo(values(got.get())));
        }
    }

    // The check window's own word, asked at the show of a manager that was not
    // waited for: heeded once its reply is in, never waited for.
    void takeCheck()
    {
        if (!checkAsked_)
            return;
        void* got = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection_, checkAsked_->sequence, &got, &error))
            return;
        checkAsked_.reset();
        ReplyPtr<xcb_get_property_reply_t> itself(static_cast<xcb_get_property_reply_t*>(got));
        std::free(error);
        const std::uint32_t onRoot[] = {named_};
        heed(liveCheckWindow(onRoot, values(itself.get())));
    }

    // A new manager names its check window on the root: the root's property
    // changes are added to what this connection already hears of it.
    void watchRoot(xcb_get_window_attributes_cookie_t cookie)
    {
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, cookie, nullptr));
        if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE))
            return;
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    }

    // Passes a frame on; false where the values are none.
    bool state(std::span<const std::uint32_t> extents)
    {
        if (extents.size() == 4)
            std::copy(extents.begin(), extents.end(), extents_.begin());
        else if (border_ == 0)
            return false;  // neither extents nor a border: no frame stated
        const QWindow* handle = widget_.windowHandle();
        const auto frame = frameOf(extents_, border_, handle ? handle->devicePixelRatio() : 1.0);
        if (!frame)
            return false;
        answered_ = true;
        if (waiting_)
            waiting_->quit();
        // The answer read at the show comes again as its notice: the same manager's
        // same frame is said once.
        if (frame == lastStated_)
            return true;
        lastStated_ = frame;
        if (events_.stated)
            events_.stated(*frame);
        return true;
    }

    void checkChanged()
    {
        checkAsked_.reset();  // the root's word now, read here, stands over the one of the show
        const auto onRoot
            = reply(connection_, askProperty(connection_, root_, atom_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1));
        const std::uint32_t named = values(onRoot.get()).empty() ? 0 : values(onRoot.get())[0];
        const auto itself = named
            ? reply(connection_, askProperty(connection_, named, atom_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1))
            : nullptr;
        const std::uint32_t live = liveCheckWindow(values(onRoot.get()), values(itself.get()));
        const bool changed = live != 0 && live != manager_;
        heed(live);
        if (!changed)
            return;
        lastStated_.reset();
        if (events_.managerChanged)
            events_.managerChanged();
    }

    // The manager's check window goes with it: a new one may come back under the
    // same number, as the server gives a new client the numbers of one gone.
    void heed(std::uint32_t checkWindow)
    {
        manager_ = checkWindow;
        if (!checkWindow)
            return;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, checkWindow, XCB_CW_EVENT_MASK, &mask);
    }

    QWidget& widget_;
    xcb_connection_t* const connection_;
    const std::array<xcb_atom_t, AtomCount> atom_;
    const xcb_window_t window_;
    const xcb_window_t root_;
    FrameEvents events_;
    xcb_get_property_cookie_t rootCheck_{}, supported_{};
    xcb_get_window_attributes_cookie_t rootWatched_{};
    std::uint32_t named_ = 0;                              // the check window the root named at the show
    std::optional<xcb_get_property_cookie_t> checkAsked_;  // its own word, asked and not yet read
    unsigned int extentsAsked_ = 0;                        // the sequence of the last read of the extents
    bool awaited_ = false;
    std::deque<Asked> asked_;  // read later, in the order asked
    Clock::time_point requestedAt_;
    std::uint32_t manager_ = 0;  // the live check window, zero while none runs
    std::array<std::uint32_t, 4> extents_{};
    std::optional<FrameExtents> lastStated_;
    std::uint32_t border_ = 0;
    bool mapped_ = false, everMapped_ = false, answered_ = false;
    bool framed_ = false;           // a manager's frame is the window's parent
    bool statedOffScreen_ = false;  // a frame was stated while the window was off screen
    QEventLoop* waiting_ = nullptr;
};

// The toolkit's hints read as soon as the native window exists, and written
// back without resizing at the first show, before the map: the read is answered
// while the controls are built and the frame is awaited, and nothing waits on it.
class MotifHints final : public QObject {
public:
    MotifHints(QWidget& widget, xcb_connection_t* connection)
        : QObject(&widget)
        , connection_(connection)
        , window_(xcb_window_t(widget.winId()))
        , atom_(atoms(connection)[MotifWmHints])
        , current_(askProperty(connection, window_, atom_, atom_, 5))
    {
        xcb_flush(connection);
        // Installed before the frame's own filter, so called after it: once the frame is awaited.
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        watched->removeEventFilter(this);
        const auto current = reply(connection_, current_);
        const auto hints = withoutResizeOrMaximise(values(current.get()));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom_, atom_, 32, 5, hints.data());
        deleteLater();
        return false;
    }

private:
    xcb_connection_t* const connection_;
    const xcb_window_t window_;
    const xcb_atom_t atom_;
    const xcb_get_property_cookie_t current_;
};

FrameWatch* watchOf(QWidget& widget)
{
    return static_cast<FrameWatch*>(widget.findChild<QObject*>(kWatchName, Qt::FindDirectChildrenOnly));
}

}  // namespace

// Workaround(Qt 6.4.2): the toolkit offers a fixed window's manager the resize function and handle all the same, and rewrites these hints on any later setWindowFlags(); so they are read here, after the last flags are set, and taken away at the first show.
// Around: QXcbWindow's _MOTIF_WM_HINTS
// Stale: tests/e2e/test_desktop.sh "the toolkit alone still offers resizing" fails when it is no longer needed; "Motif hints offer neither resizing nor maximising" when it stops working
void offerNoResize(QWidget& widget)
{
    xcb_connection_t* connection = toolkitConnection();
    if (!connection)
        return;
    new MotifHints(widget, connection);
}

void askAtoms()
{
    if (xcb_connection_t* connection = toolkitConnection())
        askAtoms(connection);
}

void watchFrame(QWidget& widget, FrameEvents events)
{
    if (xcb_connection_t* connection = toolkitConnection())
        new FrameWatch(widget, connection, std::move(events));
}

void awaitFrame(QWidget& widget)
{
    if (FrameWatch* watch = watchOf(widget))
        watch->await();
}

void askFrame(QWidget& widget)
{
    if (FrameWatch* watch = watchOf(widget))
        watch->askFrame();
}

void withdraw(QWidget& widget)
{
    if (FrameWatch* watch = watchOf(widget))
        watch->withdraw();
}

void mapAgain(QWidget& widget, bool withoutDropped)
{
    if (FrameWatch* watch = watchOf(widget))
        watch->mapAgain(withoutDropped);
}

}  // namespace platform::x11
