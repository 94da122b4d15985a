#include "window_frame_x11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace platform::x11 {
namespace {

// How long the window waits, unshown, for the manager's answer when it gives no
// sign of passing over the request either. Most answer within a millisecond;
// mutter answers on its next frame, 12 to 20 ms here. 40 ms covers that and stays
// below what anyone notices at a start that takes 45 to 85 ms anyway. A later
// answer, or none, is still taken after the show.
constexpr auto kAnswerBound = std::chrono::milliseconds(40);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

enum Atom {
    NetSupportingWmCheck,
    NetRequestFrameExtents,
    NetFrameExtents,
    MotifWmHints,
    ManagerSelection,
    Timestamp,
    Probe,
    AtomCount
};

bool internAtoms(xcb_connection_t* connection, int screen, xcb_atom_t (&atoms)[AtomCount])
{
    const std::string selection = "WM_S" + std::to_string(screen);
    const std::string_view names[AtomCount] = {"_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", selection, "TIMESTAMP", "_VELKOR_MANAGER_TIMESTAMP"};
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, false, std::uint16_t(names[i].size()), names[i].data());
    bool ok = true;
    for (int i = 0; i < AtomCount; ++i) {
        ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        ok = ok && reply;
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return ok;
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

ReplyPtr<xcb_get_property_reply_t> property(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    return property(connection, xcb_get_property(connection, false, window, name, type, 0, length));
}

template <class Value> std::span<const Value> values(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    return {static_cast<const Value*>(xcb_get_property_value(reply)),
        std::size_t(xcb_get_property_value_length(reply)) / 4};
}

// A live manager names a check window that names itself; a property left behind
// by a manager that has gone names a window that no longer says so. Whether it
// lists the frame request does not matter: some answer it all the same.
bool managerRuns(xcb_connection_t* connection, ReplyPtr<xcb_get_property_reply_t> check, xcb_atom_t name)
{
    const auto checkWindow = values<xcb_window_t>(check.get());
    if (checkWindow.empty())
        return false;
    const auto self = property(connection, checkWindow[0], name, XCB_ATOM_WINDOW, 1);
    const auto selfWindow = values<xcb_window_t>(self.get());
    return !selfWindow.empty() && selfWindow[0] == checkWindow[0];
}

std::optional<FrameExtents> readExtents(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, double scale)
{
    const auto reply = property(connection, window, name, XCB_ATOM_CARDINAL, 4);
    const auto extents = values<std::uint32_t>(reply.get());
    if (extents.size() != 4 || scale <= 0)
        return std::nullopt;
    // The manager counts device pixels; the toolkit places the window in its own.
    return FrameExtents{extents[0] / scale, extents[1] / scale, extents[2] / scale, extents[3] / scale};
}

// The toolkit offers a fixed window's manager the resize function and handle all
// the same; these hints take resizing and maximising away from what it offers.
void offerNoResize(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t motifHints, ReplyPtr<xcb_get_property_reply_t> reply)
{
    constexpr std::uint32_t functionsGiven = 1 << 0, decorationsGiven = 1 << 1;
    constexpr std::uint32_t all = 1 << 0;  // in either list: everything but what is listed
    constexpr std::uint32_t resizeFunction = 1 << 1, maximiseFunction = 1 << 4;
    constexpr std::uint32_t resizeHandle = 1 << 2, maximiseBox = 1 << 6;
    const auto current = values<std::uint32_t>(reply.get());
    std::uint32_t hints[5] = {};
    std::copy_n(current.begin(), std::min<std::size_t>(current.size(), 5), hints);
    const auto withhold
        = [](std::uint32_t list, std::uint32_t taken) { return list & all ? list | taken : list & ~taken; };
    hints[1] = withhold(hints[0] & functionsGiven ? hints[1] : all, resizeFunction | maximiseFunction);
    hints[2] = withhold(hints[0] & decorationsGiven ? hints[2] : all, resizeHandle | maximiseBox);
    hints[0] |= functionsGiven | decorationsGiven;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motifHints, motifHints, 32, 5, hints);
}

bool isAnswerTo(const xcb_generic_event_t* event, xcb_window_t asker)
{
    return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY
        && reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor == asker;
}

struct Awaited {
    std::optional<FrameExtents> extents;
    bool answered = false;  // the question asked after the request
};

// Waits, until the deadline, for the manager to set the window's frame extents,
// or to answer the question asked after the request: a manager that answers that
// first has passed over the request. The toolkit reads its own connection on a
// thread of its own, so this waits on a private connection, which the property
// change and the answer reach as events of their own.
Awaited awaitExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_window_t asker,
    double scale, std::chrono::steady_clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (auto* event = xcb_poll_for_event(connection)) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            const bool set = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == name && notify->state == XCB_PROPERTY_NEW_VALUE;
            const bool answered = isAnswerTo(event, asker);
            std::free(event);
            if (set)
                return {readExtents(connection, window, name, scale)};
            if (answered)
                return {std::nullopt, true};
        }
        if (xcb_connection_has_error(connection))
            return {std::nullopt, true};
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, int(left)) < 0 && errno != EINTR)
            return {};
    }
}

// The window that asked must outlive the question: a manager whose answer finds
// no window may fail on the error (mutter 43 ends). So the private connection,
// which owns that window, is kept until the answer comes, or to the end.
void keepUntilAnswered(std::unique_ptr<xcb_connection_t, Disconnect> own, xcb_window_t asker)
{
    std::shared_ptr<xcb_connection_t> connection(own.release(), Disconnect{});
    auto* readable = new QSocketNotifier(xcb_get_file_descriptor(connection.get()), QSocketNotifier::Read, qApp);
    QObject::connect(readable, &QSocketNotifier::activated, readable, [readable, connection, asker] {
        bool answered = xcb_connection_has_error(connection.get());
        while (auto* event = xcb_poll_for_event(connection.get())) {
            answered = answered || isAnswerTo(event, asker);
            std::free(event);
        }
        if (answered) {
            readable->setEnabled(false);
            readable->deleteLater();
        }
    });
}

// Each watched window's id, with its widget and watcher.
struct Watched {
    QPointer<QWidget> widget;
    FrameChanged changed;
};

class FrameWatch final : public QAbstractNativeEventFilter {
public:
    // The atom's reply is taken at the first property change, long after it came:
    // waiting for it here would hold the first show back by a round trip.
    explicit FrameWatch(xcb_connection_t* connection)
        : connection_(connection)
        , extentsCookie_(xcb_intern_atom(connection, false, 18, "_NET_FRAME_EXTENTS"))
    {
    }

    void add(xcb_window_t window, QWidget& widget, FrameChanged changed)
    {
        windows_[window] = Watched{&widget, std::move(changed)};
        QObject::connect(&widget, &QObject::destroyed, [this, window] { windows_.erase(window); });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (extentsCookie_) {
            ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, *extentsCookie_, nullptr));
            extents_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            extentsCookie_.reset();
        }
        if (notify->atom != extents_ || notify->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto watched = windows_.find(notify->window);
        if (watched == windows_.end() || !watched->second.widget)
            return false;
        const QWindow* handle = watched->second.widget->windowHandle();
        const double scale = handle ? handle->devicePixelRatio() : 1.0;
        if (const auto extents = readExtents(connection_, notify->window, extents_, scale))
            watched->second.changed(*extents);
        return false;  // the toolkit takes note of the new frame too
    }

private:
    xcb_connection_t* connection_;
    std::optional<xcb_intern_atom_cookie_t> extentsCookie_;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, Watched> windows_;
};

xcb_connection_t* toolkitConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& widget)
{
    if (!toolkitConnection())
        return std::nullopt;
    // Created, with its hints, and known to the server: the toolkit waits for that.
    const auto window = xcb_window_t(widget.winId());
    const double scale = widget.windowHandle()->devicePixelRatio();

    int screen = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> own(xcb_connect(nullptr, &screen));
    xcb_connection_t* connection = own.get();
    xcb_atom_t atoms[AtomCount];
    if (xcb_connection_has_error(connection) || !internAtoms(connection, screen, atoms))
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Both asked before either answer is awaited: one round trip, not two.
    const auto motif = xcb_get_property(connection, false, window, atoms[MotifWmHints], atoms[MotifWmHints], 0, 5);
    const auto check = xcb_get_property(connection, false, root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
    offerNoResize(connection, window, atoms[MotifWmHints], property(connection, motif));
    if (!managerRuns(connection, property(connection, check), atoms[NetSupportingWmCheck])) {
        xcb_flush(connection);
        return std::nullopt;
    }

    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &propertyChanges);
    // Any value already there is stale: the manager answers this request afresh.
    xcb_delete_property(connection, window, atoms[NetFrameExtents]);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atoms[NetRequestFrameExtents];
    xcb_send_event(connection, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&request));
    // Then a question every manager answers in turn (ICCCM 2.8): the time at which
    // it took the screen, asked of its manager selection by a window of this
    // connection, which goes with it.
    const xcb_window_t asker = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, asker, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(connection, asker, atoms[ManagerSelection], atoms[Timestamp], atoms[Probe], XCB_CURRENT_TIME);
    xcb_flush(connection);
    const Awaited awaited = awaitExtents(
        connection, window, atoms[NetFrameExtents], asker, scale, std::chrono::steady_clock::now() + kAnswerBound);

    // Later changes of the frame reach the toolkit's connection, and watchFrame.
    const std::uint32_t noEvents = 0;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &noEvents);
    xcb_flush(connection);
    if (!awaited.answered && qApp)
        keepUntilAnswered(std::move(own), asker);
    return awaited.extents;
}

void watchFrame(QWidget& widget, FrameChanged changed)
{
    xcb_connection_t* connection = toolkitConnection();
    if (!connection)
        return;
    static FrameWatch* watch = nullptr;  // lives as long as the application
    if (!watch) {
        watch = new FrameWatch(connection);
        qGuiApp->installNativeEventFilter(watch);
    }
    watch->add(xcb_window_t(widget.winId()), widget, std::move(changed));
}

}  // namespace platform::x11
