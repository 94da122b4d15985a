// What the suite's small X tools (the fake manager, the frame recorder) share:
// replies freed as xcb asks, atoms by name, and the display in DISPLAY opened.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace xcb_tool {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

inline xcb_atom_t intern(xcb_connection_t* c, std::string_view name)
{
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, std::uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The display in DISPLAY and its screen, or null, said on standard error.
inline xcb_connection_t* openDisplay(xcb_screen_t*& screen)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the display\n");
        xcb_disconnect(c);
        return nullptr;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&roots);
    screen = roots.data;
    return c;
}

}  // namespace xcb_tool
