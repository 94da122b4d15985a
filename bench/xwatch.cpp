// Starts a command on the X server named by DISPLAY and watches it from outside:
// when its window is mapped and first painted, how much it costs while idle, and
// how fast Esc ends it. Prints one line of name=value figures.
//
//   velkor-xwatch [--idle SECONDS] [--request-log FILE] [--maps FILE] [--command-env NAME=VALUE]... -- command [arguments]
//
// --maps writes the shared objects the command has mapped just before Esc, one a line.
// --command-env sets a variable for the command alone: DISPLAY names a slow
// link's proxy of the same server, watched all the same on the watcher's DISPLAY.
//
// Times are milliseconds from the spawn, on the monotonic clock the fake launcher
// also stamps its requests with.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct ProcessCost {
    double cpuMs = 0;
    long voluntarySwitches = 0;
};

// Summed over every thread of the process: time on a CPU and voluntary switches.
ProcessCost costOf(pid_t pid)
{
    ProcessCost cost;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return cost;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs)
            cost.cpuMs += runNs / 1e6;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                cost.voluntarySwitches += std::atol(line.c_str() + 24);
    }
    closedir(dir);
    return cost;
}

long peakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

class Watcher {
public:
    explicit Watcher(xcb_connection_t* c)
        : c_(c)
        , root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root)
    {
        symbols_ = xcb_key_symbols_alloc(c_);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        damageEvent_ = damage && damage->present ? damage->first_event : 0;
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~Watcher() { xcb_key_symbols_free(symbols_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool hasDamage() const { return damageEvent_ != 0; }

    // Handles the events that arrive before the deadline; true once the condition holds.
    template <class Done> bool pump(double deadline, Done done)
    {
        while (!done()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            if (done())
                break;
            const double left = deadline - nowMs();
            if (left <= 0)
                return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, int(left) + 1);
            if (xcb_connection_has_error(c_))
                return false;
        }
        return true;
    }
    void wait(double ms)
    {
        const double until = nowMs() + ms;
        pump(until, [] { return false; });
    }

    void key(xcb_keysym_t symbol)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, symbol);
        if (codes && codes[0] != XCB_NO_SYMBOL) {
            xcb_test_fake_input(c_, XCB_KEY_PRESS, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        std::free(codes);
        xcb_flush(c_);
    }
    void focus(xcb_window_t w)
    {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    xcb_window_t mapped = XCB_NONE;  // the command's window, once it is viewable
    double mappedAt = 0, paintedAt = 0;
    double sizedPaintAt = 0;  // the first paint at the size the window had last
    int paints = 0;  // of the mapped window, from its first paint on

private:
    std::pair<uint16_t, uint16_t> size_{};
    bool awaitingSizedPaint_ = false;

    // The window is followed itself, not through the root: a manager may put it
    // in a frame of any depth, and the frame may be an override-redirect window
    // (i3, fluxbox, awesome) or one of a wrapper inside another (KWin). It counts
    // as mapped once it is viewable, whichever of it and the windows it stands in
    // was mapped last.
    void handle(xcb_generic_event_t* event)
    {
        const double at = nowMs();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Watched from its creation, so that no paint or move after its map is missed.
            auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (!created->override_redirect) {
                const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c_, created->window, XCB_CW_EVENT_MASK, &structure);
                if (damageEvent_)
                    xcb_damage_create(c_, xcb_generate_id(c_), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                created_.push_back(created->window);
                xcb_flush(c_);
            }
        } else if (type == XCB_REPARENT_NOTIFY) {
            auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (mapped == XCB_NONE && isCreated(reparent->window) && !holders_.contains(reparent->parent)) {
                holdIn(reparent->parent);
                showCheck(at);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (mapped == XCB_NONE && (isCreated(map->window) || holders_.contains(map->window)))
                showCheck(at);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == mapped && mapped != XCB_NONE
                && (configure->width != size_.first || configure->height != size_.second)) {
                size_ = {configure->width, configure->height};
                awaitingSizedPaint_ = true;
            }
        } else if (damageEvent_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            if (notify->drawable == mapped && mapped != XCB_NONE) {
                if (paints++ == 0)
                    paintedAt = at;
                if (awaitingSizedPaint_) {
                    sizedPaintAt = at;
                    awaitingSizedPaint_ = false;
                }
            }
            // Taking the damage away re-arms the report for the next paint.
            xcb_damage_subtract(c_, notify->damage, XCB_NONE, XCB_NONE);
            xcb_flush(c_);
        }
    }

    // The window a watched one now stands in, and every one up to the root: the
    // maps of each from now on, and what each already is, tell when it shows.
    void holdIn(xcb_window_t window)
    {
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        while (window != root_ && window != XCB_NONE && holders_.insert(window).second) {
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &structure);
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
            window = tree ? tree->parent : xcb_window_t(XCB_NONE);
            std::free(tree);
        }
    }

    bool isCreated(xcb_window_t window) const { return std::ranges::find(created_, window) != created_.end(); }

    // The command's window is the first of those created since the start that is
    // viewable and holds none of the others: a frame round it is not it.
    void showCheck(double at)
    {
        xcb_window_t shown = XCB_NONE;
        for (auto w = created_.begin(); w != created_.end() && shown == XCB_NONE; ++w) {
            if (holders_.contains(*w))
                continue;
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, *w), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                shown = *w;
            std::free(attributes);
        }
        if (shown == XCB_NONE)
            return;
        mapped = shown;
        mappedAt = at;
        if (auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, mapped), nullptr)) {
            size_ = {geometry->width, geometry->height};
            std::free(geometry);
        }
        // Its resizes from now on: a paint at a size it leaves again is not the last.
        awaitingSizedPaint_ = true;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_ = nullptr;
    uint8_t damageEvent_ = 0;
    std::vector<xcb_window_t> created_;  // on the root since the start, in the order they came
    std::set<xcb_window_t> holders_;  // the windows they stand in, up to the root
};

// Every shared object in the process's address space, each named once.
std::set<std::string> sharedObjects(pid_t pid)
{
    std::set<std::string> objects;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    return objects;
}

double firstStamp(const char* path, double since)
{
    std::ifstream log(path);
    for (double ns; log >> ns;)
        if (ns / 1e6 >= since)
            return ns / 1e6;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    double idleSeconds = 10;
    const char* requestLog = nullptr;
    const char* mapsOut = nullptr;
    std::vector<std::string> commandEnv;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        if (!std::strcmp(argv[first], "--idle") && first + 1 < argc)
            idleSeconds = std::atof(argv[++first]);
        else if (!std::strcmp(argv[first], "--request-log") && first + 1 < argc)
            requestLog = argv[++first];
        else if (!std::strcmp(argv[first], "--maps") && first + 1 < argc)
            mapsOut = argv[++first];
        else if (!std::strcmp(argv[first], "--command-env") && first + 1 < argc)
            commandEnv.emplace_back(argv[++first]);
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr,
            "usage: %s [--idle SECONDS] [--request-log FILE] [--maps FILE] [--command-env NAME=VALUE]... -- command "
            "[arguments]\n",
            argv[0]);
        return 2;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xwatch: cannot open the display\n");
        return 2;
    }
    auto watcher = std::make_unique<Watcher>(c);
    if (!watcher->hasDamage())
        std::fprintf(stderr, "xwatch: no DAMAGE extension, paints are not counted\n");

    // Connected already: from here on the variables are the command's.
    for (const std::string& variable : commandEnv) {
        const auto equals = variable.find('=');
        if (equals != std::string::npos)
            setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
    const double start = nowMs();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[first + 1], nullptr, nullptr, argv + first + 1, environ) != 0) {
        std::fprintf(stderr, "xwatch: cannot start %s\n", argv[first + 1]);
        return 2;
    }

    bool ok = watcher->pump(start + 30'000, [&] { return watcher->paints > 0; });
    bool ended = false;  // and reaped, so its pid is no longer ours
    std::ostringstream out;
    out << "map_ms=" << (watcher->mappedAt ? watcher->mappedAt - start : -1)
        << " paint_ms=" << (watcher->paintedAt ? watcher->paintedAt - start : -1);
    if (requestLog) {
        const double asked = firstStamp(requestLog, start);
        out << " request_ms=" << (asked >= 0 ? asked - start : -1)
            << " request_to_map_ms=" << (asked >= 0 && watcher->mappedAt ? watcher->mappedAt - asked : -1);
    }
    if (ok) {
        watcher->wait(500);  // late first-show work is start-up, not idle
        // The first paint at the size it kept: where the frame is put right after the map, that paint.
        out << " sized_paint_ms=" << (watcher->sizedPaintAt ? watcher->sizedPaintAt - start : -1);
        out << " rss_kb=" << peakRssKb(child);

        // Idle with the focus in the field, whose caret blinks; then on a slider, which has none.
        watcher->focus(watcher->mapped);
        watcher->wait(500);
        for (const char* phase : {"caret", "nocaret"}) {
            if (!std::strcmp(phase, "nocaret")) {
                watcher->key(XK_Tab);
                watcher->wait(500);
            }
            const ProcessCost before = costOf(child);
            const int paintsBefore = watcher->paints;
            watcher->wait(idleSeconds * 1000);
            const ProcessCost after = costOf(child);
            out << " idle_" << phase << "_cpu_ms=" << after.cpuMs - before.cpuMs << " idle_" << phase
                << "_wakeups=" << after.voluntarySwitches - before.voluntarySwitches << " idle_" << phase
                << "_repaints=" << watcher->paints - paintsBefore;
        }

        if (mapsOut) {
            const std::set<std::string> objects = sharedObjects(child);
            std::ofstream list(mapsOut);
            for (const std::string& object : objects)
                list << object << '\n';
            out << " shared_objects=" << objects.size();
        }

        const double esc = nowMs();
        watcher->key(XK_Escape);
        // exit=-1 unless the command itself ended with a status: still running after
        // ten seconds, or ended by a signal.
        int status = 0;
        while (!ended && nowMs() - esc <= 10'000) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                usleep(200);
        }
        out << " esc_to_exit_ms=" << nowMs() - esc
            << " exit=" << (ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::printf("%s\n", out.str().c_str());
    watcher.reset();
    xcb_disconnect(c);
    return ok ? 0 : 1;
}
