// The test's recorder of what a window manager does to one window, for the
// frame model's traces: run as
//
//   velkor-record-frame WINDOW_ID | --title TITLE
//
// on the display in DISPLAY, it watches the window (or the first top-level made
// from then on whose _NET_WM_NAME is TITLE, from before its map) and the root, and writes one
// fact a line, each with the milliseconds since it started, until the window is
// destroyed or it is stopped:
//
//   at MS stated L R T B     _NET_FRAME_EXTENTS (or "stated none" where it goes)
//   at MS moved X Y          the client's place on the root
//   at MS resized W H
//   at MS state maximised|normal
//   at MS wm-state managed|withdrawn
//   at MS let-go             reparented to the root
//   at MS framed             reparented into a frame of the manager's
//   at MS arrive             a new check window named on the root
//   at MS answered           a ConfigureNotify the manager sent (synthetic)
//
// A trace in tests/traces/ is written from these: what the manager did by itself,
// and how it answered each request.
#include "xcb_tool.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using xcb_tool::intern;
template <class T> using Ptr = xcb_tool::ReplyPtr<T>;

Ptr<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, std::uint32_t length)
{
    return Ptr<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, false, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, length), nullptr));
}

std::size_t count(const xcb_get_property_reply_t* r)
{
    return r && r->format == 32 ? std::size_t(xcb_get_property_value_length(r)) / 4 : 0;
}
const std::uint32_t* values(const xcb_get_property_reply_t* r)
{
    return static_cast<const std::uint32_t*>(xcb_get_property_value(r));
}

}  // namespace

int main(int argc, char** argv)
{
    const bool byTitle = argc == 3 && std::strcmp(argv[1], "--title") == 0;
    if (argc != 2 && !byTitle) {
        std::fprintf(stderr, "usage: %s WINDOW_ID | --title TITLE\n", argv[0]);
        return 2;
    }
    auto window = byTitle ? xcb_window_t(0) : xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    xcb_screen_t* screen = nullptr;
    xcb_connection_t* c = xcb_tool::openDisplay(screen);
    if (!c)
        return 1;
    const xcb_window_t root = screen->root;
    const xcb_atom_t extents = intern(c, "_NET_FRAME_EXTENTS"), state = intern(c, "_NET_WM_STATE"),
                     maxVert = intern(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                     full = intern(c, "_NET_WM_STATE_FULLSCREEN"), wmState = intern(c, "WM_STATE"),
                     check = intern(c, "_NET_SUPPORTING_WM_CHECK"), netName = intern(c, "_NET_WM_NAME");
    const std::uint32_t onWindow = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const std::uint32_t onRoot
        = XCB_EVENT_MASK_PROPERTY_CHANGE | (byTitle ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT);
    if (window)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &onWindow);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &onRoot);
    xcb_flush(c);
    // Each top-level made is watched from its making; the first named TITLE is the one.
    const std::string title = byTitle ? argv[2] : "";
    const auto named = [&](xcb_window_t w) {
        const auto r = property(c, w, netName, 64);
        return r && r->format == 8
            && std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                   std::size_t(xcb_get_property_value_length(r.get())))
            == title;
    };

    const auto start = std::chrono::steady_clock::now();
    const auto say = [&](const std::string& fact) {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("at %lld %s\n", static_cast<long long>(ms), fact.c_str());
        std::fflush(stdout);
    };
    int lastX = -1, lastY = -1, lastW = -1, lastH = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        Ptr<xcb_generic_event_t> owned(event);
        if (!window) {
            if ((event->response_type & 0x7f) == XCB_CREATE_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (e->parent == root && !e->override_redirect)
                    xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &onWindow);
                xcb_flush(c);
            } else if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (e->window != root && named(e->window)) {
                    window = e->window;
                    say("window " + std::to_string(window));
                }
            }
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root && e->atom == check) {
                say("arrive");
            } else if (e->window == window && e->atom == extents) {
                const auto r = property(c, window, extents, 4);
                if (count(r.get()) == 4)
                    say("stated " + std::to_string(values(r.get())[0]) + " " + std::to_string(values(r.get())[1])
                        + " " + std::to_string(values(r.get())[2]) + " " + std::to_string(values(r.get())[3]));
                else
                    say("stated none");
            } else if (e->window == window && e->atom == state) {
                const auto r = property(c, window, state, 32);
                bool maximised = false;
                for (std::size_t i = 0; i < count(r.get()); ++i)
                    maximised = maximised || values(r.get())[i] == maxVert || values(r.get())[i] == full;
                say(maximised ? "state maximised" : "state normal");
            } else if (e->window == window && e->atom == wmState) {
                const auto r = property(c, window, wmState, 2);
                say(count(r.get()) && values(r.get())[0] != 0 ? "wm-state managed" : "wm-state withdrawn");
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (e->window == window)
                say(e->parent == root ? "let-go" : "framed");
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (e->window != window)
                break;
            if (event->response_type & 0x80)
                say("answered");
            Ptr<xcb_translate_coordinates_reply_t> at(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
            if (at && (at->dst_x != lastX || at->dst_y != lastY)) {
                lastX = at->dst_x, lastY = at->dst_y;
                say("moved " + std::to_string(lastX) + " " + std::to_string(lastY));
            }
            if (e->width != lastW || e->height != lastH) {
                lastW = e->width, lastH = e->height;
                say("resized " + std::to_string(lastW) + " " + std::to_string(lastH));
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) {
                xcb_disconnect(c);
                return 0;
            }
            break;
        default:
            break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
