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
//   velkor-fake-wm frames READY_FILE [keep] [lose] [inside:X,Y] [answer:MS:L,R,T,B]... [map:MS:L,R,T,B]...
//       The same manager with a frame it states but does not draw: each answer
//       is stated MS milliseconds after the frame request, each map statement MS
//       milliseconds after it maps the window, in the order given; the last one
//       stated is the frame, by which it places the window (by the client's
//       gravity); a new frame grows round the client where it stands. With
//       lose, it takes the root's redirection first (touching READY_FILE.redirected),
//       drops the first map a client asks, and only then names itself. Started
//       while windows are on screen, it frames them where their clients stand, as
//       a manager that follows one that has gone does. With inside:X,Y, a
//       place a client asks for a window not yet mapped is answered by putting
//       it at X,Y, where the inside of a frame at the screen's corner would be,
//       whatever it asks, and once it has mapped it, takes a size asked but no
//       place, answered where it stands, as weston 14 does. With keep, a maximised
//       or full screen state, once made, is kept whatever the window asks, and
//       so is the window's place and size, each request answered by a synthetic
//       ConfigureNotify where it stands and a line "kept" on standard error; as
//       ever, it keeps no WM_STATE. READY_FILE.stated is
//       there while every statement scheduled has been made, so that a test
//       judges the frame once the last one is in.
//
//   velkor-fake-wm delay FIRST_NUMBER MS
//       Serves the first display number from FIRST_NUMBER that no one holds as
//       a proxy of the display in DISPLAY whose every byte arrives MS
//       milliseconds late each way, as over a long link. Prints the number once
//       it serves.
//
//   velkor-fake-wm taken SECONDS
//       Waits until some client redirects the root's substructure, as any window
//       manager does first, whether or not it names itself. Exits 1 if none has
//       within SECONDS.
//
//   velkor-fake-wm ready SECONDS
//       Waits until a window manager has taken the screen: it owns the WM_S0
//       selection and names a live check window. Exits 1, saying which is
//       missing, if that has not happened within SECONDS.
#include "xcb_tool.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <string>
#include <vector>

namespace {

using xcb_tool::intern;
using xcb_tool::ReplyPtr;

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

int waitTaken(xcb_connection_t* c, xcb_window_t root, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
        if (attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "no window manager within %g s: nobody redirects the root\n", seconds);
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
void changeState(
    xcb_connection_t* c, const xcb_screen_t* screen, const Atoms& a, const xcb_client_message_event_t& e, bool keeps)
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
        if (!want && has && !keeps)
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

using Clock = std::chrono::steady_clock;

// A frame stated some time after what calls for it.
struct Statement {
    int delayMs;
    std::uint32_t extents[4];
};
struct Behaviour {
    std::vector<Statement> answers, atMap;
    bool keeps = false;  // a maximised or full screen state, and the place it gives
    bool losesFirstMap = false;  // the first map asked as it starts, before it names itself
    std::optional<std::array<std::int32_t, 2>> inside;  // where a window not yet mapped is put when it asks a place
};

// The window's _NET_WM_STATE lists an atom.
bool hasState(xcb_connection_t* c, const Atoms& a, xcb_window_t window)
{
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, window, a.state, XCB_ATOM_ATOM, 0, 16), nullptr));
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) > 0;
}

// ICCCM 4.1.5's answer to a request not granted: where the window stands.
void answerUnmoved(xcb_connection_t* c, xcb_window_t window)
{
    ReplyPtr<xcb_get_geometry_reply_t> at(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!at)
        return;
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = notify.window = window;
    notify.x = at->x;
    notify.y = at->y;
    notify.width = at->width;
    notify.height = at->height;
    std::array<char, 32> sent{};
    std::memcpy(sent.data(), &notify, sizeof notify);
    xcb_send_event(c, false, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, sent.data());
}

// The frames a manager of frames keeps for each window, and those it is yet to state.
struct Framed {
    std::uint32_t extents[4] = {};
    bool stated = false;
    bool placed = false;  // its client stands inside the frame
    bool asked = false;   // it has asked for its frame once
    bool mapAsked = false;
};
struct Due {
    Clock::time_point at;
    xcb_window_t window;
    Statement statement;
};

// The client's gravity from WM_NORMAL_HINTS: north-west unless it says otherwise.
std::uint32_t gravityOf(xcb_connection_t* c, xcb_window_t window)
{
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 18 * 4)
        return XCB_GRAVITY_NORTH_WEST;
    const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    constexpr std::uint32_t windowGravityGiven = 1 << 9;
    return hints[0] & windowGravityGiven ? hints[17] : std::uint32_t(XCB_GRAVITY_NORTH_WEST);
}

int runManager(xcb_connection_t* c, xcb_screen_t* screen, const char* readyFile, const char* name, const Behaviour& behaviour)
{
    const bool frames = name != std::string_view("silent");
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

    // As a manager that drops the events queued while it set itself up: the map
    // asked then is never seen, and the window waits unmapped for its client.
    if (behaviour.losesFirstMap) {
        if (FILE* redirected = std::fopen((std::string(readyFile) + ".redirected").c_str(), "w"))
            std::fclose(redirected);
        for (bool lost = false; !lost;) {
            xcb_generic_event_t* event = xcb_wait_for_event(c);
            if (!event)
                return 1;
            lost = (event->response_type & 0x7f) == XCB_MAP_REQUEST;
            std::free(event);
        }
        std::fprintf(stderr, "lost a map\n");
    }
    const xcb_window_t check = xcb_generate_id(c);
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
    for (xcb_window_t on : {screen->root, check})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, a.check, XCB_ATOM_WINDOW, 32, 1, &check);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, a.name, a.utf8, 8, std::uint32_t(std::strlen(name)), name);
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

    std::map<xcb_window_t, Framed> framed;
    std::vector<Due> due;
    const std::string statedFile = std::string(readyFile) + ".stated";
    // A new frame grows round the client where it stands, as a frame the manager does not draw would.
    const auto state = [&](xcb_window_t window, const std::uint32_t (&extents)[4]) {
        Framed& f = framed[window];
        std::copy(std::begin(extents), std::end(extents), f.extents);
        f.stated = true;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.extents, XCB_ATOM_CARDINAL, 32, 4, extents);
    };
    const auto schedule = [&](xcb_window_t window, const std::vector<Statement>& statements) {
        if (!statements.empty())
            unlink(statedFile.c_str());
        for (const Statement& s : statements)
            due.push_back({Clock::now() + std::chrono::milliseconds(s.delayMs), window, s});
    };
    // The windows on screen when it starts are framed where their clients stand.
    if (frames) {
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
            ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
            if (!attributes || attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || children[i] == check)
                continue;
            ReplyPtr<xcb_get_geometry_reply_t> at(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
            if (!at || behaviour.atMap.empty())
                continue;
            const std::uint32_t* e = behaviour.atMap.back().extents;
            const std::int32_t inside[] = {at->x + std::int32_t(e[0]), at->y + std::int32_t(e[2])};
            xcb_configure_window(c, children[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, inside);
            framed[children[i]] = Framed{{e[0], e[1], e[2], e[3]}, true, true};
            schedule(children[i], behaviour.atMap);
        }
        xcb_flush(c);
    }

    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        // What is due is stated first, in the order it was given.
        std::stable_sort(due.begin(), due.end(), [](const Due& x, const Due& y) { return x.at < y.at; });
        bool stated = false;
        while (!due.empty() && due.front().at <= Clock::now()) {
            state(due.front().window, due.front().statement.extents);
            due.erase(due.begin());
            stated = true;
        }
        xcb_flush(c);
        if (stated && due.empty()) {
            // Flushed and written back first, so that a reader of the file reads the last frame.
            ReplyPtr<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            if (FILE* all = std::fopen(statedFile.c_str(), "w"))
                std::fclose(all);
        }
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            int timeout = -1;
            if (!due.empty())
                timeout = int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         due.front().at - Clock::now()).count() + 1));
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, timeout);
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
            Framed& f = framed[window];
            if (frames && !f.stated && !behaviour.atMap.empty()) {
                std::copy(std::begin(behaviour.atMap.back().extents), std::end(behaviour.atMap.back().extents), f.extents);
                f.stated = true;
            }
            // Placed as a manager of this frame would place it: by the client's gravity.
            if (f.stated && !f.placed && gravityOf(c, window) != XCB_GRAVITY_STATIC) {
                ReplyPtr<xcb_get_geometry_reply_t> at(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
                const std::int32_t inside[] = {at->x + std::int32_t(f.extents[0]), at->y + std::int32_t(f.extents[2])};
                xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, inside);
            }
            f.placed = f.mapAsked = true;
            xcb_map_window(c, window);
            if (frames)
                schedule(window, behaviour.atMap);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto* e = reinterpret_cast<xcb_configure_request_event_t*>(event);
            if (behaviour.keeps && hasState(c, a, e->window)) {
                answerUnmoved(c, e->window);
                xcb_flush(c);  // said once it is on its way, so that a reader of the line may count on it
                std::fprintf(stderr, "kept\n");
                break;
            }
            std::uint32_t values[7], n = 0;
            const std::uint16_t mask = e->value_mask
                & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
            // A frame's corner is asked for by north-west gravity: the client goes inside it.
            Framed& f = framed[e->window];
            if (behaviour.inside) {  // before the map the place is its own, a size alone asked too; after it, none
                const std::uint16_t sized = mask & (XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
                if (!f.mapAsked) {
                    values[n++] = std::uint32_t((*behaviour.inside)[0]);
                    values[n++] = std::uint32_t((*behaviour.inside)[1]);
                }
                if (mask & XCB_CONFIG_WINDOW_WIDTH)
                    values[n++] = e->width;
                if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                    values[n++] = e->height;
                xcb_configure_window(
                    c, e->window, sized | (f.mapAsked ? 0 : XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y), values);
                if (f.mapAsked)
                    answerUnmoved(c, e->window);
                break;
            }
            const bool byFrame = f.stated && gravityOf(c, e->window) != XCB_GRAVITY_STATIC;
            if (byFrame && (mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)))
                f.placed = true;
            if (mask & XCB_CONFIG_WINDOW_X)
                values[n++] = std::uint32_t(e->x + (byFrame ? std::int32_t(f.extents[0]) : 0));
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[n++] = std::uint32_t(e->y + (byFrame ? std::int32_t(f.extents[2]) : 0));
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
                changeState(c, screen, a, *e, behaviour.keeps);
            else if (e->type == a.request && frames) {  // the silent one leaves it unanswered
                // The answers given are for the first request; a later one is
                // answered with the frame in force, as a real manager does.
                Framed& f = framed[e->window];
                if (!f.asked)
                    schedule(e->window, behaviour.answers);
                else if (f.stated)
                    state(e->window, f.extents);
                f.asked = true;
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
        xcb_flush(c);
    }
    return 0;  // the display has gone
}


// Carries bytes one way, each MS milliseconds after it came.
void carryLate(int from, int to, std::chrono::milliseconds late)
{
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<Clock::time_point, std::string>> queue;
    bool closed = false;
    std::thread writer([&] {
        std::unique_lock held(lock);
        for (;;) {
            arrived.wait(held, [&] { return closed || !queue.empty(); });
            if (queue.empty())
                break;
            auto [at, bytes] = std::move(queue.front());
            queue.pop_front();
            held.unlock();
            std::this_thread::sleep_until(at);
            for (std::size_t sent = 0; sent < bytes.size();) {
                // A client gone before its late bytes is no signal to end the proxy.
                const ssize_t n = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            held.lock();
        }
        shutdown(to, SHUT_WR);
    });
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0)
            break;
        std::lock_guard held(lock);
        queue.emplace_back(Clock::now() + late, std::string(buffer, std::size_t(n)));
        arrived.notify_one();
    }
    {
        std::lock_guard held(lock);
        closed = true;
        arrived.notify_one();
    }
    writer.join();
}

int connectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listening socket at the address, or -1 where someone holds it.
int listenAt(const std::string& name, bool abstract)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + name.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int runDelay(int first, int ms)
{
    const char* display = std::getenv("DISPLAY");
    const std::string server = std::string("/tmp/.X11-unix/X") + (display ? std::to_string(std::atoi(display + 1)) : "0");
    // A display number is taken as an X server takes it: by its abstract name,
    // which only one process can hold, and which clients try first; then by its
    // path, for clients that look there.
    int number = first, listeners[2] = {-1, -1};
    std::string path;
    for (; number < first + 100; ++number) {
        path = "/tmp/.X11-unix/X" + std::to_string(number);
        listeners[0] = listenAt(path, true);
        if (listeners[0] < 0)
            continue;
        if (access(path.c_str(), F_OK) != 0 && (listeners[1] = listenAt(path, false)) >= 0)
            break;
        close(listeners[0]);
    }
    if (listeners[1] < 0) {
        std::fprintf(stderr, "no display number free from %d\n", first);
        return 1;
    }
    std::printf("%d\n", number);
    std::fflush(stdout);
    pollfd waiting[2] = {{listeners[0], POLLIN, 0}, {listeners[1], POLLIN, 0}};
    while (poll(waiting, 2, -1) > 0) {
        for (const pollfd& w : waiting) {
            if (!(w.revents & POLLIN))
                continue;
            const int client = accept4(w.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int upstream = connectTo(server);
            if (upstream < 0) {
                close(client);
                continue;
            }
            const auto late = std::chrono::milliseconds(ms);
            std::thread([=] {
                std::thread back(carryLate, upstream, client, late);
                carryLate(client, upstream, late);
                back.join();
                close(client);
                close(upstream);
            }).detach();
        }
    }
    unlink(path.c_str());
    return 0;
}

// "MS:L,R,T,B"
bool parseStatement(std::string_view text, Statement& s)
{
    return std::sscanf(std::string(text).c_str(), "%d:%u,%u,%u,%u", &s.delayMs, &s.extents[0], &s.extents[1],
               &s.extents[2], &s.extents[3])
        == 5;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc >= 3 ? argv[1] : "";
    Behaviour behaviour;
    bool usage = mode != "silent" && mode != "frames" && mode != "ready" && mode != "taken" && mode != "delay";
    for (int i = 3; !usage && mode == "frames" && i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "keep") {
            behaviour.keeps = true;
            continue;
        }
        if (word == "lose") {
            behaviour.losesFirstMap = true;
            continue;
        }
        if (std::array<std::int32_t, 2> at{}; word.starts_with("inside:")
            && std::sscanf(std::string(word.substr(7)).c_str(), "%d,%d", &at[0], &at[1]) == 2) {
            behaviour.inside = at;
            continue;
        }
        Statement s{};
        const bool answer = word.starts_with("answer:"), atMap = word.starts_with("map:");
        usage = !(answer || atMap) || !parseStatement(word.substr(word.find(':') + 1), s);
        (answer ? behaviour.answers : behaviour.atMap).push_back(s);
    }
    usage = usage || (mode == "delay" && argc != 4) || ((mode == "silent" || mode == "ready" || mode == "taken") && argc != 3);
    if (usage) {
        std::fprintf(stderr,
            "usage: %s silent READY_FILE | frames READY_FILE [keep] [lose] [inside:X,Y] [answer:MS:L,R,T,B]... [map:MS:L,R,T,B]... | "
            "delay DISPLAY_NUMBER MS | ready SECONDS | taken SECONDS\n",
            argv[0]);
        return 2;
    }
    if (mode == "delay")
        return runDelay(std::atoi(argv[2]), std::atoi(argv[3]));
    xcb_screen_t* screen = nullptr;
    xcb_connection_t* c = xcb_tool::openDisplay(screen);
    if (!c)
        return 1;
    const int status = mode == "ready" ? waitReady(c, screen->root, std::atof(argv[2]))
        : mode == "taken"                ? waitTaken(c, screen->root, std::atof(argv[2]))
                                         : runManager(c, screen, argv[2], mode == "silent" ? "silent" : "frames", behaviour);
    xcb_disconnect(c);
    return status;
}
