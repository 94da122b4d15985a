#include "window_frame_x11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace platform::x11 {
namespace {

// How long the window waits, unshown, for the manager's answer. Most answer
// within two milliseconds; mutter 43 answers on its next frame, 12 to 20 ms
// here. 40 ms covers that and stays below what anyone notices at a start that
// takes 45 to 85 ms anyway. A manager that does not list the request is given a
// few milliseconds only: i3 4.22 answers it all the same, at once, and KWin 5.27
// never does; nor does fluxbox 1.3.5, which lists it. A later answer, or none,
// is taken after the show by watchFrame.
constexpr auto kListedBound = std::chrono::milliseconds(40);
constexpr auto kUnlistedBound = std::chrono::milliseconds(3);
constexpr auto kPollInterval = std::chrono::microseconds(250);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

enum Atom {
    NetSupported,
    NetSupportingWmCheck,
    NetRequestFrameExtents,
    NetFrameExtents,
    NetWmName,
    Utf8String,
    MotifWmHints,
    AtomCount
};

xcb_connection_t* toolkitConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Interned once, all in one round trip, for the connection's life.
const xcb_atom_t* atoms(xcb_connection_t* connection)
{
    static xcb_atom_t interned[AtomCount] = {};
    static bool done = false;
    if (!done) {
        constexpr std::string_view names[AtomCount] = {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK",
            "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "UTF8_STRING", "_MOTIF_WM_HINTS"};
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(connection, false, std::uint16_t(names[i].size()), names[i].data());
        for (int i = 0; i < AtomCount; ++i) {
            ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
            interned[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        done = true;
    }
    return interned;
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

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

xcb_get_property_cookie_t askProperty(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    return xcb_get_property(connection, false, window, name, type, 0, length);
}

template <class Value> std::span<const Value> values(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    return {static_cast<const Value*>(xcb_get_property_value(reply)),
        std::size_t(xcb_get_property_value_length(reply)) / 4};
}

// The name of the manager that runs: a live one names a check window that names
// itself; a property left behind by a manager that has gone names a window that
// no longer says so. Nothing where none runs.
std::optional<std::string> runningManager(xcb_connection_t* connection, const xcb_get_property_reply_t* check)
{
    const auto checkWindow = values<xcb_window_t>(check);
    if (checkWindow.empty())
        return std::nullopt;
    const xcb_atom_t* atom = atoms(connection);
    const auto selfCookie = askProperty(connection, checkWindow[0], atom[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    const auto nameCookie = askProperty(connection, checkWindow[0], atom[NetWmName], atom[Utf8String], 64);
    const auto self = property(connection, selfCookie);
    const auto name = property(connection, nameCookie);
    const auto selfWindow = values<xcb_window_t>(self.get());
    if (selfWindow.empty() || selfWindow[0] != checkWindow[0])
        return std::nullopt;
    if (!name || name->format != 8)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
        std::size_t(xcb_get_property_value_length(name.get())));
}

std::optional<FrameExtents> extentsOf(const xcb_get_property_reply_t* reply, double scale)
{
    const auto extents = values<std::uint32_t>(reply);
    if (extents.size() != 4 || scale <= 0)
        return std::nullopt;
    // The manager counts device pixels; the toolkit places the window in its own.
    return FrameExtents{extents[0] / scale, extents[1] / scale, extents[2] / scale, extents[3] / scale};
}

std::optional<FrameExtents> readExtents(xcb_connection_t* connection, xcb_window_t window, double scale)
{
    const auto reply
        = property(connection, askProperty(connection, window, atoms(connection)[NetFrameExtents], XCB_ATOM_CARDINAL, 4));
    return extentsOf(reply.get(), scale);
}

class FrameWatch final : public QAbstractNativeEventFilter {
public:
    explicit FrameWatch(xcb_connection_t* connection)
        : connection_(connection)
    {
    }

    void add(xcb_window_t window, QWidget& widget, FrameStated stated)
    {
        windows_[window] = Watched{&widget, std::move(stated)};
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
        if (notify->atom != atoms(connection_)[NetFrameExtents] || notify->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto watched = windows_.find(notify->window);
        if (watched == windows_.end() || !watched->second.widget)
            return false;
        const QWindow* handle = watched->second.widget->windowHandle();
        if (const auto extents = readExtents(connection_, notify->window, handle ? handle->devicePixelRatio() : 1.0))
            watched->second.stated(*extents);
        return false;  // the toolkit takes note of the new frame too
    }

private:
    struct Watched {
        QPointer<QWidget> widget;
        FrameStated stated;
    };
    xcb_connection_t* connection_;
    std::map<xcb_window_t, Watched> windows_;
};

}  // namespace

// Workaround (checked with Qt 6.4.2): the toolkit offers a fixed window's manager
// the resize function and handle all the same, and rewrites these hints on any
// later setWindowFlags(); so they are taken away here, after the last flags are
// set. The desktop test's "Motif hints offer neither resizing nor maximising"
// fails when this stops working, its "the toolkit alone still offers resizing"
// when the toolkit no longer needs it.
void offerNoResize(QWidget& widget)
{
    xcb_connection_t* connection = toolkitConnection();
    if (!connection)
        return;
    const auto window = xcb_window_t(widget.winId());
    const xcb_atom_t motifHints = atoms(connection)[MotifWmHints];
    const auto reply = property(connection, askProperty(connection, window, motifHints, motifHints, 5));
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

// Asks with _NET_REQUEST_FRAME_EXTENTS and reads the answer off the window: no
// events, so nothing of the toolkit's own is taken, and no connection of ours.
std::optional<FrameExtents> askFrameExtents(QWidget& widget)
{
    xcb_connection_t* connection = toolkitConnection();
    if (!connection)
        return std::nullopt;
    const auto window = xcb_window_t(widget.winId());
    const double scale = widget.windowHandle()->devicePixelRatio();
    const xcb_atom_t* atom = atoms(connection);
    const xcb_window_t root = rootWindow(connection);
    // Both asked before either answer is awaited: one round trip, not two.
    const auto check = askProperty(connection, root, atom[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    const auto supported = askProperty(connection, root, atom[NetSupported], XCB_ATOM_ATOM, 1024);
    const auto checkReply = property(connection, check);
    const auto supportedReply = property(connection, supported);
    const auto manager = runningManager(connection, checkReply.get());
    if (!manager)
        return std::nullopt;
    // Waited for where the manager lists it, but for fluxbox 1.3.5, which lists it and never answers.
    const auto listed = values<xcb_atom_t>(supportedReply.get());
    const bool promised = std::find(listed.begin(), listed.end(), atom[NetRequestFrameExtents]) != listed.end()
        && *manager != "Fluxbox";

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atom[NetRequestFrameExtents];
    xcb_send_event(connection, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + (promised ? kListedBound : kUnlistedBound);
    for (;;) {
        if (auto extents = readExtents(connection, window, scale))
            return extents;
        if (xcb_connection_has_error(connection) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void watchFrame(QWidget& widget, FrameStated stated)
{
    xcb_connection_t* connection = toolkitConnection();
    if (!connection)
        return;
    static FrameWatch* watch = nullptr;  // lives as long as the application
    if (!watch) {
        watch = new FrameWatch(connection);
        qGuiApp->installNativeEventFilter(watch);
    }
    watch->add(xcb_window_t(widget.winId()), widget, std::move(stated));
}

}  // namespace platform::x11
