// Two small tools for the desktop tests, on the display in DISPLAY:
//
//   velkor-fake-wm silent READY_FILE
//       A careless window manager: it says it runs and that it answers the frame
//       request (_NET_REQUEST_FRAME_EXTENTS), but never answers it; it maps and
//       configures what clients ask, draws no frame, and maximises or makes full
//       screen any window on request, whatever its size hints say. Like any
//       manager it answers questions about its manager selection (ICCCM 2.8).
//       It touches READY_FILE once it manages windows.
//
//   velkor-fake-wm ready SECONDS
//       Waits until a window manager has taken the screen: it owns the WM_S0
//       selection and names a live check window. Exits 1, saying which is
//       missing, if that has not happened within SECONDS.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t intern(xcb_connection_t* c, std::string_view name)
{
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, std::uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, window, name, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

int waitReady(xcb_connection_t* c, xcb_window_t root, double seconds)
{
    const xcb_atom_t check = intern(c, "_NET_SUPPORTING_WM_CHECK"), selection = intern(c, "WM_S0");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool owned = false, named = false;
    while (std::chrono::steady_clock::now() < deadline) {
        ReplyPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        const xcb_window_t checkWindow = windowProperty(c, root, check);
        named = checkWindow != XCB_WINDOW_NONE && windowProperty(c, checkWindow, check) == checkWindow;
        if (owned && named)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "no window manager within %g s:%s%s\n", seconds, owned ? "" : " nobody owns WM_S0;",
        named ? "" : " no live _NET_SUPPORTING_WM_CHECK window");
    return 1;
}

struct Atoms {
    xcb_atom_t supported, check, request, extents, state, maxHorz, maxVert, fullScreen, name, utf8, selection,
        targets, timestamp;
};

void setAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, const xcb_atom_t* atoms, std::uint32_t count)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name, XCB_ATOM_ATOM, 32, count, atoms);
}

// Adds, removes or toggles the states of a _NET_WM_STATE request, and fills the
// screen while the window is maximised or full screen.
void changeState(xcb_connection_t* c, const xcb_screen_t* screen, const Atoms& a, const xcb_client_message_event_t& e)
{
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, e.window, a.state, XCB_ATOM_ATOM, 0, 16), nullptr));
    xcb_atom_t states[16];
    std::uint32_t count = 0;
    if (reply && reply->format == 32) {
        count = std::min<std::uint32_t>(16, std::uint32_t(xcb_get_property_value_length(reply.get())) / 4);
        std::memcpy(states, xcb_get_property_value(reply.get()), count * 4);
    }
    for (int i = 1; i <= 2; ++i) {
        const xcb_atom_t which = e.data.data32[i];
        if (which != a.maxHorz && which != a.maxVert && which != a.fullScreen)
            continue;
        std::uint32_t at = 0;
        while (at < count && states[at] != which)
            ++at;
        const bool has = at < count, want = e.data.data32[0] == 1 || (e.data.data32[0] == 2 && !has);
        if (want && !has && count < 16)
            states[count++] = which;
        if (!want && has)
            states[at] = states[--count];
    }
    setAtoms(c, e.window, a.state, states, count);
    if (count > 0) {
        const std::uint32_t fill[] = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_configure_window(c, e.window,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, fill);
    }
}

// The two conversions every selection owner makes; any other is refused.
void answerSelection(xcb_connection_t* c, const Atoms& a, xcb_timestamp_t taken, const xcb_selection_request_event_t& e)
{
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = e.time;
    answer.requestor = e.requestor;
    answer.selection = e.selection;
    answer.target = e.target;
    answer.property = e.property == XCB_ATOM_NONE ? e.target : e.property;
    const xcb_atom_t targets[] = {a.targets, a.timestamp};
    if (e.selection == a.selection && e.target == a.timestamp)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e.requestor, answer.property, XCB_ATOM_INTEGER, 32, 1, &taken);
    else if (e.selection == a.selection && e.target == a.targets)
        setAtoms(c, e.requestor, answer.property, targets, 2);
    else
        answer.property = XCB_ATOM_NONE;
    xcb_send_event(c, false, e.requestor, 0, reinterpret_cast<const char*>(&answer));
}

int runSilent(xcb_connection_t* c, xcb_screen_t* screen, const char* readyFile)
{
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (ReplyPtr<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &redirect)));
        error) {
        std::fprintf(stderr, "another window manager runs\n");
        return 1;
    }
    const Atoms a{intern(c, "_NET_SUPPORTED"), intern(c, "_NET_SUPPORTING_WM_CHECK"),
        intern(c, "_NET_REQUEST_FRAME_EXTENTS"), intern(c, "_NET_FRAME_EXTENTS"), intern(c, "_NET_WM_STATE"),
        intern(c, "_NET_WM_STATE_MAXIMIZED_HORZ"), intern(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
        intern(c, "_NET_WM_STATE_FULLSCREEN"), intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"),
        intern(c, "WM_S0"), intern(c, "TARGETS"), intern(c, "TIMESTAMP")};

    const xcb_window_t check = xcb_generate_id(c);
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
    for (xcb_window_t on : {screen->root, check})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, a.check, XCB_ATOM_WINDOW, 32, 1, &check);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, a.name, a.utf8, 8, 6, "silent");
    xcb_flush(c);
    // The selection is taken at a real time, which its owner gives when asked.
    xcb_timestamp_t taken = XCB_CURRENT_TIME;
    while (taken == XCB_CURRENT_TIME) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (!event)
            return 1;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            taken = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
    }
    const xcb_atom_t supported[]
        = {a.supported, a.check, a.request, a.extents, a.state, a.maxHorz, a.maxVert, a.fullScreen};
    setAtoms(c, screen->root, a.supported, supported, std::uint32_t(std::size(supported)));
    xcb_set_selection_owner(c, check, a.selection, taken);
    xcb_flush(c);
    if (FILE* ready = std::fopen(readyFile, "w"))
        std::fclose(ready);

    while (auto* event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST:
            xcb_map_window(c, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
            break;
        case XCB_CONFIGURE_REQUEST: {
            const auto* e = reinterpret_cast<xcb_configure_request_event_t*>(event);
            std::uint32_t values[7], n = 0;
            const std::uint16_t mask = e->value_mask
                & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
            if (mask & XCB_CONFIG_WINDOW_X)
                values[n++] = std::uint32_t(e->x);
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[n++] = std::uint32_t(e->y);
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values[n++] = e->width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[n++] = e->height;
            xcb_configure_window(c, e->window, mask, values);
            break;
        }
        case XCB_SELECTION_REQUEST:
            answerSelection(c, a, taken, *reinterpret_cast<xcb_selection_request_event_t*>(event));
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (e->type == a.state)
                changeState(c, screen, a, *e);
            break;  // the frame request above all goes unanswered
        }
        default:
            break;
        }
        std::free(event);
        xcb_flush(c);
    }
    return 0;  // the display has gone
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (mode != "silent" && mode != "ready") {
        std::fprintf(stderr, "usage: %s silent READY_FILE | ready SECONDS\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&roots);
    const int status = mode == "silent" ? runSilent(c, roots.data, argv[2]) : waitReady(c, roots.data->root, std::atof(argv[2]));
    xcb_disconnect(c);
    return status;
}
