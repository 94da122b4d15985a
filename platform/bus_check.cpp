#include "bus_check.h"

#include "opener_environment.h"

#include <dbus/dbus.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Answers: the bus took part in time. Fails: it is not there or closed the
// connection, which the toolkit notices at once too. Hangs: the deadline came
// first. Unchecked: an address that starts a program, left to the toolkit.
enum class Outcome { Answers, Fails, Hangs, Unchecked };

// libdbus refuses longer socket names, whatever sockaddr_un holds.
constexpr std::size_t kLongestSocketName = 99;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

std::string optionalEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a connect as libdbus makes it, blocking, would get through: started
// non-blocking and finished within the time left.
Outcome connectsWithin(int domain, const sockaddr* place, socklen_t length, Clock::time_point deadline)
{
    const int fd = ::socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::Fails;
    Outcome outcome = Outcome::Fails;
    if (::connect(fd, place, length) == 0) {
        outcome = Outcome::Answers;
    } else if (errno == EAGAIN) {
        // A Unix socket's full backlog: the library's connect would wait for room.
        outcome = Outcome::Hangs;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        pollfd watched{fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&watched, 1, millisecondsLeft(deadline));
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        if (ready == 0)
            outcome = Outcome::Hangs;
        else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            outcome = Outcome::Answers;
    }
    ::close(fd);
    return outcome;
}

// A unix: entry, with the options libdbus takes for connecting.
Outcome probeUnix(DBusAddressEntry* entry, Clock::time_point deadline)
{
    const char* path = dbus_address_entry_get_value(entry, "path");
    const char* abstract = dbus_address_entry_get_value(entry, "abstract");
    if (dbus_address_entry_get_value(entry, "tmpdir") || !path == !abstract)
        return Outcome::Fails;
    const std::string_view name = path ? path : abstract;
    const std::size_t offset = abstract ? 1 : 0;
    if (name.size() + offset > kLongestSocketName)
        return Outcome::Fails;
    sockaddr_un place{};
    place.sun_family = AF_UNIX;
    std::memcpy(place.sun_path + offset, name.data(), name.size());
    return connectsWithin(AF_UNIX, reinterpret_cast<const sockaddr*>(&place),
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size()), deadline);
}

// A tcp: or nonce-tcp: entry: each address of the host in turn, as libdbus tries them.
Outcome probeTcp(DBusAddressEntry* entry, bool nonce, Clock::time_point deadline)
{
    const char* host = dbus_address_entry_get_value(entry, "host");
    const char* port = dbus_address_entry_get_value(entry, "port");
    const char* family = dbus_address_entry_get_value(entry, "family");
    if (nonce != (dbus_address_entry_get_value(entry, "noncefile") != nullptr) || !port)
        return Outcome::Fails;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    if (family && std::strcmp(family, "ipv4") == 0)
        hints.ai_family = AF_INET;
    else if (family && std::strcmp(family, "ipv6") == 0)
        hints.ai_family = AF_INET6;
    else if (family)
        return Outcome::Fails;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    // A name that needs a lookup is looked up without a bound, as libdbus does.
    addrinfo* found = nullptr;
    if (::getaddrinfo(host ? host : "localhost", port, &hints, &found) != 0)
        return Outcome::Fails;
    Outcome outcome = Outcome::Fails;
    for (const addrinfo* each = found; each && outcome == Outcome::Fails; each = each->ai_next)
        outcome = millisecondsLeft(deadline) == 0
            ? Outcome::Hangs
            : connectsWithin(each->ai_family, each->ai_addr, each->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return outcome;
}

// The entries of an address, in libdbus's order, up to the first that takes
// connections; an entry libdbus cannot connect to is passed over, as it does.
Outcome probeAddress(const std::string& address, Clock::time_point deadline)
{
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address.c_str(), &entries, &count, nullptr))
        return Outcome::Fails;
    Outcome outcome = Outcome::Fails;
    for (int i = 0; i < count && outcome == Outcome::Fails; ++i) {
        const std::string_view method = dbus_address_entry_get_method(entries[i]);
        if (millisecondsLeft(deadline) == 0)
            outcome = Outcome::Hangs;
        else if (method == "unix")
            outcome = probeUnix(entries[i], deadline);
        else if (method == "tcp" || method == "nonce-tcp")
            outcome = probeTcp(entries[i], method == "nonce-tcp", deadline);
        // Opening these would run a program, blocking, which the toolkit would run again.
        else if (method == "autolaunch" || method == "unixexec" || method == "launchd")
            outcome = Outcome::Unchecked;
    }
    dbus_address_entries_free(entries);
    return outcome;
}

// One private connection to a bus, driven a step at a time; every wait ends at
// the shared deadline.
class Bus {
public:
    explicit Bus(Clock::time_point deadline)
        : deadline_(deadline)
    {
    }
    ~Bus()
    {
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The handshake and Hello, as the toolkit's connection makes them.
    Outcome open(const std::string& address)
    {
        if (const Outcome probed = probeAddress(address, deadline_); probed != Outcome::Answers)
            return probed;
        // The probe found an entry that takes connections: libdbus's own connect to
        // it goes through at once, and the handshake waits for the steps below.
        connection_ = dbus_connection_open_private(address.c_str(), nullptr);
        if (!connection_)
            return Outcome::Fails;
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        return call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    }

    // Sends the call and drives the connection until its reply has come; an
    // error reply fails. The reply, where asked for, is the caller's to unref.
    Outcome call(DBusMessage* message, DBusMessage** reply = nullptr)
    {
        if (!message)
            return Outcome::Fails;
        DBusPendingCall* pending = nullptr;
        const bool sent = dbus_connection_send_with_reply(connection_, message, &pending, DBUS_TIMEOUT_INFINITE);
        dbus_message_unref(message);
        if (!sent || !pending)
            return Outcome::Fails;
        Outcome outcome = Outcome::Answers;
        while (outcome == Outcome::Answers && !dbus_pending_call_get_completed(pending)) {
            const int left = millisecondsLeft(deadline_);
            if (left == 0)
                outcome = Outcome::Hangs;
            else if (!dbus_connection_read_write_dispatch(connection_, left))
                outcome = Outcome::Fails;
        }
        if (outcome == Outcome::Answers) {
            DBusMessage* answer = dbus_pending_call_steal_reply(pending);
            if (!answer || dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR)
                outcome = Outcome::Fails;
            if (answer && outcome == Outcome::Answers && reply)
                *reply = answer;
            else if (answer)
                dbus_message_unref(answer);
        }
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return outcome;
    }

private:
    Clock::time_point deadline_;
    DBusConnection* connection_ = nullptr;
};

// The one value a reply of ours carries: a boolean, maybe in a variant, or a string.
std::optional<bool> replyBoolean(DBusMessage* reply)
{
    DBusMessageIter value;
    if (!dbus_message_iter_init(reply, &value))
        return std::nullopt;
    DBusMessageIter inner;
    if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&value, &inner);
        value = inner;
    }
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t result = FALSE;
    dbus_message_iter_get_basic(&value, &result);
    return result != FALSE;
}

std::optional<std::string> replyString(DBusMessage* reply)
{
    DBusMessageIter value;
    if (!dbus_message_iter_init(reply, &value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    return std::string(text);
}

// Asks and takes the reply's one value, or none where the call did not answer.
template <class Value>
Outcome ask(Bus& bus, DBusMessage* message, std::optional<Value> (*read)(DBusMessage*), std::optional<Value>& value)
{
    DBusMessage* reply = nullptr;
    const Outcome outcome = bus.call(message, &reply);
    if (reply) {
        value = read(reply);
        dbus_message_unref(reply);
    }
    return outcome;
}

DBusMessage* methodCall(const char* destination, const char* path, const char* interface, const char* member,
    std::initializer_list<const char*> arguments)
{
    DBusMessage* message = dbus_message_new_method_call(destination, path, interface, member);
    for (const char* argument : arguments)
        if (message && !dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) {
            dbus_message_unref(message);
            return nullptr;
        }
    return message;
}

// Where no address is set, libdbus takes the desktop's bus in the user's runtime
// folder, if it is a socket of the user's; otherwise it would start one.
std::string runtimeBusAddress()
{
    const std::string runtime = optionalEnvironment("XDG_RUNTIME_DIR");
    if (runtime.empty())
        return {};
    const std::string path = runtime + "/bus";
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
        return {};
    char* escaped = dbus_address_escape_value(path.c_str());
    const std::string address = escaped ? std::string("unix:path=") + escaped : std::string();
    dbus_free(escaped);
    return address;
}

// An accessibility bus on its own: its handshake and Hello.
Outcome checkBus(const std::string& address, Clock::time_point deadline)
{
    Bus bus(deadline);
    return bus.open(address);
}

struct SessionSide {
    std::string sessionAddress;
    std::string accessibilityAddress;  // AT_SPI_BUS_ADDRESS
    bool alwaysOn = false;             // QT_LINUX_ACCESSIBILITY_ALWAYS_ON
};

// What the bridge asks, in its order, stopping where it would stop.
BusVerdict checkSessionSide(const SessionSide& given, Clock::time_point deadline)
{
    const auto hangs = [](const char* what) { return BusVerdict{BusVerdict::Hangs, what}; };
    const BusVerdict noSession{given.sessionAddress.empty() ? BusVerdict::NoSessionBus : BusVerdict::Answers, {}};
    // Where this is set, the bridge takes that bus and nothing else.
    if (!given.accessibilityAddress.empty()) {
        if (checkBus(given.accessibilityAddress, deadline) == Outcome::Hangs)
            return hangs("the accessibility bus that AT_SPI_BUS_ADDRESS names");
        return noSession;
    }
    if (given.sessionAddress.empty())
        return noSession;

    Bus session(deadline);
    if (const Outcome opened = session.open(given.sessionAddress); opened != Outcome::Answers)
        return opened == Outcome::Hangs ? hangs("the session bus") : BusVerdict{};
    constexpr const char* kLauncher = "org.a11y.Bus";
    constexpr const char* kPath = "/org/a11y/bus";
    std::optional<bool> launcherThere;
    Outcome outcome
        = ask(session, methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner", {kLauncher}),
            replyBoolean, launcherThere);
    if (outcome == Outcome::Hangs)
        return hangs("the session bus");
    if (!launcherThere.value_or(false))
        return {};

    bool enabled = given.alwaysOn;
    for (const char* property : {"ScreenReaderEnabled", "IsEnabled"}) {
        if (enabled)
            break;
        std::optional<bool> on;
        outcome = ask(session,
            methodCall(kLauncher, kPath, DBUS_INTERFACE_PROPERTIES, "Get", {"org.a11y.Status", property}), replyBoolean,
            on);
        if (outcome == Outcome::Hangs)
            return hangs("the accessibility bus launcher (org.a11y.Bus)");
        enabled = on.value_or(false);
    }
    if (!enabled)
        return {};
    std::optional<std::string> address;
    outcome = ask(session, methodCall(kLauncher, kPath, kLauncher, "GetAddress", {}), replyString, address);
    if (outcome == Outcome::Hangs)
        return hangs("the accessibility bus launcher (org.a11y.Bus)");
    if (address && !address->empty() && checkBus(*address, deadline) == Outcome::Hangs)
        return hangs("the accessibility bus");
    return {};
}

// A connection to the display whose set-up, which xcb finishes before it
// returns and awaits with no bound, is made on a thread of its own. Where the
// bound comes first the thread is let go: it shares nothing with the caller
// but this, which it closes itself once the set-up has come, if ever.
struct DisplaySetUp {
    std::mutex mutex;
    std::condition_variable finished;
    xcb_connection_t* connection = nullptr;
    bool done = false;
    bool abandoned = false;
};

enum class Display { Answers, Unreachable, Silent };

Display connectDisplay(std::chrono::milliseconds bound, xcb_connection_t*& connection)
{
    const auto deadline = Clock::now() + bound;
    const auto shared = std::make_shared<DisplaySetUp>();
    std::thread setUp;
    try {
        setUp = std::thread([shared] {
            xcb_connection_t* opened = xcb_connect(nullptr, nullptr);
            std::unique_lock lock(shared->mutex);
            if (shared->abandoned) {
                lock.unlock();
                xcb_disconnect(opened);
                return;
            }
            shared->connection = opened;
            shared->done = true;
            shared->finished.notify_one();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the display is left to the toolkit, which then fails as it starts.
        return Display::Unreachable;
    }
    std::unique_lock lock(shared->mutex);
    if (!shared->finished.wait_until(lock, deadline, [&] { return shared->done; })) {
        shared->abandoned = true;
        lock.unlock();
        setUp.detach();
        return Display::Silent;
    }
    lock.unlock();
    // It has nothing left to do: no thread runs once this returns.
    setUp.join();
    connection = shared->connection;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return Display::Unreachable;
    }
    return Display::Answers;
}

// One reply on the check's display connection, awaited until the deadline.
template <class Reply>
Reply* awaitReply(xcb_connection_t* connection, unsigned int sequence, Clock::time_point deadline)
{
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
            std::free(error);
            return static_cast<Reply*>(reply);
        }
        const int left = millisecondsLeft(deadline);
        if (xcb_connection_has_error(connection) || left == 0)
            return nullptr;
        pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (::poll(&watched, 1, left) < 0 && errno != EINTR)
            return nullptr;
    }
}

// The selection an autolaunched bus holds on the display for its user and
// machine, by which libdbus's autolaunch finds it again rather than start one.
std::string autolaunchSelection()
{
    char* machine = dbus_try_get_local_machine_id(nullptr);
    const passwd* user = ::getpwuid(::getuid());
    std::string name;
    if (machine && user)
        name = std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine;
    dbus_free(machine);
    return name;
}

// What the check asks the display, on its own connection: the bus the root
// window names, and whether a bus autolaunched for it still runs. Each question
// is sent at once and its answer taken once the session side is asked.
class DisplayQuestions {
public:
    DisplayQuestions(xcb_connection_t* connection, bool accessibilityBus, bool autolaunchedBus)
        : connection_(connection)
    {
        if (accessibilityBus)
            busAtom_ = intern("AT_SPI_BUS");
        if (autolaunchedBus) {
            const std::string selection = autolaunchSelection();
            if (!selection.empty())
                selectionAtom_ = intern(selection);
        }
        xcb_flush(connection_);
    }
    ~DisplayQuestions() { xcb_disconnect(connection_); }
    DisplayQuestions(const DisplayQuestions&) = delete;
    DisplayQuestions& operator=(const DisplayQuestions&) = delete;

    // Empty where there is none, or the display did not say in time.
    std::string accessibilityBus;
    // Whether an autolaunched bus holds its selection; none where not asked or not said in time.
    std::optional<bool> autolaunchedBusRuns;

    void answers(Clock::time_point deadline)
    {
        const std::optional<xcb_atom_t> bus = atom(busAtom_, deadline);
        const std::optional<xcb_atom_t> selection = atom(selectionAtom_, deadline);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::optional<xcb_get_property_cookie_t> property;
        std::optional<xcb_get_selection_owner_cookie_t> owner;
        if (bus.value_or(XCB_ATOM_NONE) != XCB_ATOM_NONE)
            property = xcb_get_property(connection_, 0, root, *bus, XCB_ATOM_STRING, 0, 128);
        if (selection.value_or(XCB_ATOM_NONE) != XCB_ATOM_NONE)
            owner = xcb_get_selection_owner(connection_, *selection);
        // A selection no client ever named has no owner.
        else if (selection)
            autolaunchedBusRuns = false;
        xcb_flush(connection_);
        if (property) {
            auto* reply = awaitReply<xcb_get_property_reply_t>(connection_, property->sequence, deadline);
            if (reply && reply->format == 8)
                accessibilityBus.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    std::size_t(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        if (owner) {
            auto* reply = awaitReply<xcb_get_selection_owner_reply_t>(connection_, owner->sequence, deadline);
            if (reply)
                autolaunchedBusRuns = reply->owner != XCB_WINDOW_NONE;
            std::free(reply);
        }
    }

private:
    xcb_intern_atom_cookie_t intern(std::string_view name)
    {
        return xcb_intern_atom(connection_, 1, std::uint16_t(name.size()), name.data());
    }
    // The atom, none where the name has none, or nothing where it was not asked or not said in time.
    std::optional<xcb_atom_t> atom(const std::optional<xcb_intern_atom_cookie_t>& cookie, Clock::time_point deadline)
    {
        if (!cookie)
            return std::nullopt;
        auto* reply = awaitReply<xcb_intern_atom_reply_t>(connection_, cookie->sequence, deadline);
        std::optional<xcb_atom_t> atom;
        if (reply)
            atom = reply->atom;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    std::optional<xcb_intern_atom_cookie_t> busAtom_;
    std::optional<xcb_intern_atom_cookie_t> selectionAtom_;
};

BusVerdict checkBuses(
    std::chrono::milliseconds busBound, std::chrono::milliseconds displayBound, bool onX11, bool& openerStartsNoBus)
{
    const char* givenSession = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const SessionSide given{givenSession ? givenSession : runtimeBusAddress(),
        optionalEnvironment("AT_SPI_BUS_ADDRESS"), std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr};
    // Only here would the opener's D-Bus clients autolaunch a bus.
    const bool noBusGiven = !givenSession && given.sessionAddress.empty();

    std::optional<DisplayQuestions> display;
    if (onX11) {
        xcb_connection_t* connection = nullptr;
        switch (connectDisplay(displayBound, connection)) {
        case Display::Silent:
            return {BusVerdict::DisplaySilent, optionalEnvironment("DISPLAY")};
        case Display::Unreachable:
            break;
        // GTK's bridge, where the toolkit's GTK theme loads it, asks the root window
        // whatever the session bus said.
        case Display::Answers:
            display.emplace(connection, given.accessibilityAddress.empty(), noBusGiven);
            break;
        }
    }
    // The buses' own time starts once the display has answered.
    const auto deadline = Clock::now() + busBound;
    BusVerdict verdict = checkSessionSide(given, deadline);
    if (display) {
        display->answers(deadline);
        if (verdict.kind != BusVerdict::Hangs && !display->accessibilityBus.empty()
            && checkBus(display->accessibilityBus, deadline) == Outcome::Hangs)
            verdict = {BusVerdict::Hangs, "the accessibility bus that the display's AT_SPI_BUS names"};
    }
    // Without a display there is nothing an autolaunch could start on.
    openerStartsNoBus = noBusGiven && display && display->autolaunchedBusRuns == false;
    return verdict;
}

}  // namespace

// Workaround(Qt 6.4.2, libdbus 1.14.10): the accessibility bridge, built by the first widget (and GTK's, where the toolkit's GTK theme starts GTK), waits with no bound on a bus that takes the connection and never answers, and without a session bus address libdbus starts a bus daemon of its own that outlives the program.
// Around: QDBusConnection::sessionBus() and the bridge's QDBusConnection::connectToBus, as QAccessible::isActive() first builds them; gtk_init's accessibility bridge in the GTK platform theme
// Stale: tests/e2e/test_buses.sh "a plain Qt window under a silent session bus never shows" and its ", GTK theme" fail when it is no longer needed; "$row: Esc exits 0", row silent-session, when it stops working
BusGuard::BusGuard(std::chrono::milliseconds busBound, std::chrono::milliseconds displayBound, bool onX11,
    DisplayFailure displayFailure)
{
    bool openerStartsNoBus = false;
    verdict_ = checkBuses(busBound, displayBound, onX11, openerStartsNoBus);
    if (verdict_.kind == BusVerdict::DisplaySilent)
        displayFailure(verdict_.silent);
    keepOpenerFromStartingABus(openerStartsNoBus);
    // No thread runs yet, and the toolkit reads these as it starts: the opener
    // gets the environment the program was given, not this.
    if (verdict_.kind == BusVerdict::Answers)
        return;
    // An address type libdbus does not know: the connection fails at once, and nothing is started.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (verdict_.kind == BusVerdict::Hangs) {
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
}

namespace testing {

BusVerdict checkSessionSide(const std::string& sessionAddress, const std::string& accessibilityAddress, bool alwaysOn,
    std::chrono::milliseconds bound)
{
    return platform::checkSessionSide({sessionAddress, accessibilityAddress, alwaysOn}, Clock::now() + bound);
}

}  // namespace testing
}  // namespace platform
