// Preloaded into a command by the benchmark over a slow link: counts the replies
// the command waited for before its first map, since each one it has to wait for
// costs a round trip of the link. A wait counts where its reply had not come
// yet when it was asked for (xcb_wait_for_reply, Xlib's through
// xcb_wait_for_reply64, and xcb_request_check where it took over a millisecond);
// each connection's set-up is a round trip too. At the first xcb_map_window it
// writes one line to the file in VELKOR_BENCH_WAITS:
//
//   setups=N awaited_before_map=N own_awaited_before_map=N waited_before_map_ms=MS
//
// own_awaited_before_map counts those the command's executable itself asked
// for, where the first caller outside libxcb is its code, not a library's.
//
// and with VELKOR_BENCH_WAITS_WHERE=1 one line for each wait: when it began on
// the monotonic clock and how long it took, in ms, and the code that asked, as
// module+offset for addr2line, innermost first; those after the map as the
// command ends.
#include <xcb/xcb.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::mutex lock;
std::atomic<bool> mapped{false};
int setups = 0, awaited = 0, ownAwaited = 0;
double waitedMs = 0;
std::string where;

void noteWhere(const char* what, double startedMs, double tookMs)
{
    if (!std::getenv("VELKOR_BENCH_WAITS_WHERE"))
        return;
    void* frames[8];
    const int depth = backtrace(frames, 8);
    char times[64];
    std::snprintf(times, sizeof times, " at=%.1f took=%.1f", startedMs, tookMs);
    where += what;
    where += times;
    for (int i = 2; i < depth; ++i) {  // this and the interposed function left out
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "+0x%lx",
                static_cast<unsigned long>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase) - 1));
            where += std::string(" ") + info.dli_fname + offset;
        }
    }
    where += '\n';
}

// Whether the first caller outside this library and libxcb is in the executable.
bool askedByExecutable()
{
    void* frames[8];
    const int depth = backtrace(frames, 8);
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&askedByExecutable), &self);
    static const std::uintptr_t executable = [] {
        std::uintptr_t base = 0;
        dl_iterate_phdr(  // the executable comes first
            [](dl_phdr_info* info, std::size_t, void* data) {
                *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
                return 1;
            },
            &base);
        return base;
    }();
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            return false;
        if (info.dli_fbase == self.dli_fbase || std::strstr(info.dli_fname, "/libxcb.so"))
            continue;
        return reinterpret_cast<std::uintptr_t>(info.dli_fbase) == executable;
    }
    return false;
}

void note(double startedMs, bool waited, const char* what)
{
    if (!waited)
        return;
    std::lock_guard held(lock);
    const double took = nowMs() - startedMs;
    if (!mapped) {
        ++awaited;
        ownAwaited += askedByExecutable();
        waitedMs += took;
    }
    noteWhere(mapped ? "after-map" : what, startedMs, took);
}

// The waits after the map too, for a reader who wants them: at the end.
struct WriteAfter {
    ~WriteAfter()
    {
        const char* path = std::getenv("VELKOR_BENCH_WAITS");
        if (!path || !mapped || !std::getenv("VELKOR_BENCH_WAITS_WHERE"))
            return;
        if (FILE* out = std::fopen(path, "a")) {
            std::fprintf(out, "%s", where.c_str());
            std::fclose(out);
        }
    }
} writeAfter;

// Whether the reply or error for sequence is already in, or none will come;
// taken from the queue where it is, and handed back by the caller.
bool alreadyIn(xcb_connection_t* c, std::uint64_t sequence, void** reply, xcb_generic_error_t** error)
{
    static const auto poll64
        = next<int (*)(xcb_connection_t*, std::uint64_t, void**, xcb_generic_error_t**)>("xcb_poll_for_reply64");
    return poll64 && poll64(c, sequence, reply, error);
}

void* handBack(void* reply, xcb_generic_error_t* error, xcb_generic_error_t** e)
{
    if (e)
        *e = error;
    else
        std::free(error);  // as the library does with an error nobody asked for
    return reply;
}

}  // namespace

extern "C" {

void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request, xcb_generic_error_t** e)
{
    static const auto real
        = next<void* (*)(xcb_connection_t*, std::uint64_t, xcb_generic_error_t**)>("xcb_wait_for_reply64");
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (alreadyIn(c, request, &reply, &error))
        return handBack(reply, error, e);
    const double start = nowMs();
    void* got = real(c, request, e);
    note(start, true, "reply");
    return got;
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e)
{
    static const auto real
        = next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>("xcb_wait_for_reply");
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    static const auto poll32
        = next<int (*)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**)>("xcb_poll_for_reply");
    if (poll32 && poll32(c, request, &reply, &error))
        return handBack(reply, error, e);
    const double start = nowMs();
    void* got = real(c, request, e);
    note(start, true, "reply");
    return got;
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    static const auto real = next<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>("xcb_request_check");
    const double start = nowMs();
    xcb_generic_error_t* got = real(c, cookie);
    note(start, nowMs() - start > 1, "check");
    return got;
}

xcb_connection_t* xcb_connect(const char* display, int* screen)
{
    static const auto real = next<xcb_connection_t* (*)(const char*, int*)>("xcb_connect");
    xcb_connection_t* got = real(display, screen);
    if (!mapped) {
        std::lock_guard held(lock);
        ++setups;
    }
    return got;
}

xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t window)
{
    static const auto real = next<xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t)>("xcb_map_window");
    if (!mapped.exchange(true)) {
        std::lock_guard held(lock);
        if (const char* path = std::getenv("VELKOR_BENCH_WAITS")) {
            if (FILE* out = std::fopen(path, "w")) {
                std::fprintf(out,
                    "setups=%d awaited_before_map=%d own_awaited_before_map=%d waited_before_map_ms=%.2f\n%smap "
                    "at=%.1f\n",
                    setups, awaited, ownAwaited, waitedMs, where.c_str(), nowMs());
                where.clear();
                std::fclose(out);
            }
        }
    }
    return real(c, window);
}
}
