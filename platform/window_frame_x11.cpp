#include "window_frame_x11.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>

namespace platform::x11 {
namespace {

// A manager that sets nothing within this long is taken to have no answer. One
// that supports the request answers within a round trip or two; only a manager
// that is stuck makes the program wait this long.
constexpr auto kAnswerBound = std::chrono::milliseconds(500);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

enum Atom { NetSupported, NetSupportingWmCheck, NetRequestFrameExtents, NetFrameExtents, AtomCount };

bool internAtoms(xcb_connection_t* connection, xcb_atom_t (&atoms)[AtomCount])
{
    static constexpr std::string_view names[AtomCount]
        = {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"};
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

ReplyPtr<xcb_get_property_reply_t> property(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, length), nullptr));
}

template <class Value> std::span<const Value> values(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    return {static_cast<const Value*>(xcb_get_property_value(reply)),
        std::size_t(xcb_get_property_value_length(reply)) / 4};
}

// A live manager names a check window that names itself; a property left behind
// by a manager that has gone names a window that no longer says so.
bool managerAnswersFrameRequests(xcb_connection_t* connection, xcb_window_t root, const xcb_atom_t (&atoms)[AtomCount])
{
    const auto check = property(connection, root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    const auto checkWindow = values<xcb_window_t>(check.get());
    if (checkWindow.empty())
        return false;
    const auto self = property(connection, checkWindow[0], atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    const auto selfWindow = values<xcb_window_t>(self.get());
    if (selfWindow.empty() || selfWindow[0] != checkWindow[0])
        return false;
    const auto supported = property(connection, root, atoms[NetSupported], XCB_ATOM_ATOM, 4096);
    const auto list = values<xcb_atom_t>(supported.get());
    return std::find(list.begin(), list.end(), atoms[NetRequestFrameExtents]) != list.end();
}

std::optional<FrameExtents> readExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name)
{
    const auto reply = property(connection, window, name, XCB_ATOM_CARDINAL, 4);
    const auto extents = values<std::uint32_t>(reply.get());
    if (extents.size() != 4)
        return std::nullopt;
    return FrameExtents{int(extents[0]), int(extents[1]), int(extents[2]), int(extents[3])};
}

}  // namespace

std::optional<FrameExtents> frameExtentsBeforeShow(QWidget& widget)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const auto window = xcb_window_t(widget.winId());  // created, with its hints, but not mapped

    xcb_atom_t atoms[AtomCount];
    if (!internAtoms(connection, atoms))
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (!managerAnswersFrameRequests(connection, root, atoms))
        return std::nullopt;

    // Any value already there is stale: the manager answers this request afresh.
    xcb_delete_property(connection, window, atoms[NetFrameExtents]);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atoms[NetRequestFrameExtents];
    xcb_send_event(connection, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&request));
    xcb_flush(connection);

    // The toolkit reads this connection's events on a thread of its own, so the
    // answer is looked for rather than waited on; it usually takes a round trip or two.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (auto extents = readExtents(connection, window, atoms[NetFrameExtents]))
            return extents;
        if (std::chrono::steady_clock::now() + pause > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

}  // namespace platform::x11
