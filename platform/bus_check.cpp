#include "bus_check.h"

#include <QAccessible>
#include <QDBusConnection>

#include <xcb/xcb.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Answers: the bus took part in time. Fails: it is not there or closed the
// connection, which the toolkit notices at once too. Hangs: the deadline came
// first. Unchecked: a transport or answer this check cannot follow, left to the
// toolkit as it is.
enum class Outcome { Answers, Fails, Hangs, Unchecked };

constexpr std::uint8_t kMethodCall = 1;
constexpr std::uint8_t kMethodReturn = 2;
constexpr std::uint8_t kError = 3;
constexpr std::size_t kLargestReply = 1 << 20;

std::string optionalEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::size_t aligned(std::size_t offset, std::size_t to)
{
    return (offset + to - 1) / to * to;
}

// One method call, marshalled in this machine's byte order; every argument is a string.
std::string methodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
    std::string_view interface, std::string_view member, const std::vector<std::string_view>& arguments)
{
    std::string out;
    const auto pad = [&](std::size_t to) { out.resize(aligned(out.size(), to), '\0'); };
    const auto u32 = [&](std::uint32_t value) {
        pad(4);
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        out.append(bytes, 4);
    };
    const auto string = [&](std::string_view text) {
        u32(std::uint32_t(text.size()));
        out.append(text);
        out.push_back('\0');
    };
    const auto signature = [&](std::string_view text) {
        out.push_back(char(text.size()));
        out.append(text);
        out.push_back('\0');
    };
    const auto field = [&](char code, char type, std::string_view value) {
        pad(8);
        out.push_back(code);
        signature(std::string_view(&type, 1));
        type == 'g' ? signature(value) : string(value);
    };

    out.push_back(std::endian::native == std::endian::little ? 'l' : 'B');
    out.push_back(char(kMethodCall));
    out.push_back('\0');  // flags: a reply is wanted, and the service may be started
    out.push_back('\1');  // protocol version
    u32(0);               // body length, filled in below
    u32(serial);
    u32(0);  // header fields' length, filled in below
    const std::size_t fieldsStart = out.size();
    field(1, 'o', path);
    field(2, 's', interface);
    field(3, 's', member);
    field(6, 's', destination);
    const std::string types(arguments.size(), 's');
    if (!arguments.empty())
        field(8, 'g', types);
    const auto fieldsLength = std::uint32_t(out.size() - fieldsStart);
    std::memcpy(&out[12], &fieldsLength, 4);
    pad(8);
    const std::size_t bodyStart = out.size();
    for (std::string_view argument : arguments)
        string(argument);
    const auto bodyLength = std::uint32_t(out.size() - bodyStart);
    std::memcpy(&out[4], &bodyLength, 4);
    return out;
}

// Reads a whole message, bounds checked; alignment counts from its first byte.
class MessageReader {
public:
    explicit MessageReader(std::string_view bytes)
        : bytes_(bytes)
        , swapped_((bytes[0] == 'l') != (std::endian::native == std::endian::little))
    {
    }

    std::optional<std::uint8_t> byte()
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        return std::uint8_t(bytes_[at_++]);
    }
    std::optional<std::uint32_t> u32()
    {
        at_ = aligned(at_, 4);
        if (at_ + 4 > bytes_.size())
            return std::nullopt;
        std::uint32_t value;
        std::memcpy(&value, bytes_.data() + at_, 4);
        at_ += 4;
        return swapped_ ? __builtin_bswap32(value) : value;
    }
    std::optional<std::string_view> text(std::size_t length)
    {
        if (at_ + length + 1 > bytes_.size())
            return std::nullopt;
        const std::string_view value = bytes_.substr(at_, length);
        at_ += length + 1;
        return value;
    }
    std::optional<std::string_view> string()
    {
        const auto length = u32();
        return length ? text(*length) : std::nullopt;
    }
    std::optional<std::string_view> signature()
    {
        const auto length = byte();
        return length ? text(*length) : std::nullopt;
    }
    void seek(std::size_t at) { at_ = at; }
    std::size_t at() const { return at_; }

private:
    std::string_view bytes_;
    bool swapped_;
    std::size_t at_ = 0;
};

struct Reply {
    bool error = false;
    std::string message;  // the whole message
    std::size_t bodyAt = 0;
    std::string signature;
};

// The one value a reply of ours carries: a boolean, a string, or a boolean in a variant.
std::optional<bool> replyBoolean(const Reply& reply)
{
    if (reply.error)
        return std::nullopt;
    MessageReader body(reply.message);
    body.seek(reply.bodyAt);
    if (reply.signature == "v") {
        const auto inner = body.signature();
        if (!inner || *inner != "b")
            return std::nullopt;
    } else if (reply.signature != "b") {
        return std::nullopt;
    }
    const auto value = body.u32();
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

std::optional<std::string> replyString(const Reply& reply)
{
    if (reply.error || reply.signature != "s")
        return std::nullopt;
    MessageReader body(reply.message);
    body.seek(reply.bodyAt);
    const auto value = body.string();
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A server address's value with its %XX escapes undone.
std::string unescaped(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out.push_back(char(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// A Unix socket's place from one alternative of a server address, as the
// toolkit's D-Bus library reads it; none for any other transport.
std::optional<sockaddr_un> unixSocket(std::string_view alternative, socklen_t& length)
{
    constexpr std::string_view kUnix = "unix:";
    if (alternative.substr(0, kUnix.size()) != kUnix)
        return std::nullopt;
    std::string_view rest = alternative.substr(kUnix.size());
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, equals);
        if (key != "path" && key != "abstract")
            continue;
        const std::string name = unescaped(pair.substr(equals + 1));
        sockaddr_un place {};
        place.sun_family = AF_UNIX;
        const std::size_t offset = key == "abstract" ? 1 : 0;
        if (name.empty() || name.size() + offset >= sizeof place.sun_path)
            return std::nullopt;
        std::memcpy(place.sun_path + offset, name.data(), name.size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (offset ? 0 : 1));
        return place;
    }
    return std::nullopt;
}

// One connection to a bus. Every wait ends at the shared deadline.
class BusConnection {
public:
    explicit BusConnection(Clock::time_point deadline)
        : deadline_(deadline)
    {
    }
    ~BusConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // As the toolkit's D-Bus library does: the first alternative that takes the
    // connection is the bus; then the handshake, and Hello.
    Outcome open(std::string_view address)
    {
        Outcome outcome = Outcome::Fails;
        while (outcome == Outcome::Fails && !address.empty()) {
            const std::size_t semicolon = address.find(';');
            const std::string_view alternative = address.substr(0, semicolon);
            address = semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
            socklen_t length = 0;
            const auto place = unixSocket(alternative, length);
            if (!place)
                return Outcome::Unchecked;
            outcome = connectTo(*place, length);
        }
        if (outcome != Outcome::Answers)
            return outcome;
        return handshake();
    }

    Outcome call(std::string_view destination, std::string_view path, std::string_view interface,
        std::string_view member, const std::vector<std::string_view>& arguments, Reply& reply)
    {
        const std::uint32_t serial = ++serial_;
        if (const Outcome sent = send(methodCall(serial, destination, path, interface, member, arguments));
            sent != Outcome::Answers)
            return sent;
        return receiveReply(serial, reply);
    }

private:
    int millisecondsLeft() const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    }

    // Waits for the socket to be ready; false once the deadline has come.
    bool ready(short events) const
    {
        pollfd watched {fd_, events, 0};
        int result;
        do
            result = ::poll(&watched, 1, millisecondsLeft());
        while (result < 0 && errno == EINTR);
        return result > 0;
    }

    Outcome connectTo(const sockaddr_un& place, socklen_t length)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return Outcome::Fails;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&place), length) == 0)
            return Outcome::Answers;
        // A full backlog: the toolkit's blocking connect would wait for room.
        if (errno == EAGAIN || errno == EINPROGRESS)
            return Outcome::Hangs;
        return Outcome::Fails;
    }

    Outcome send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                bytes.remove_prefix(std::size_t(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && errno == EAGAIN) {
                if (!ready(POLLOUT))
                    return Outcome::Hangs;
            } else {
                return Outcome::Fails;
            }
        }
        return Outcome::Answers;
    }

    // Reads until the input holds at least count bytes.
    Outcome receive(std::size_t count)
    {
        char chunk[4096];
        while (input_.size() < count) {
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                input_.append(chunk, std::size_t(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && errno == EAGAIN) {
                if (!ready(POLLIN))
                    return Outcome::Hangs;
            } else {
                return Outcome::Fails;
            }
        }
        return Outcome::Answers;
    }

    Outcome receiveLine(std::string& line)
    {
        std::size_t end;
        while ((end = input_.find("\r\n")) == std::string::npos) {
            if (input_.size() > 4096)
                return Outcome::Unchecked;
            if (const Outcome got = receive(input_.size() + 1); got != Outcome::Answers)
                return got;
        }
        line = input_.substr(0, end);
        input_.erase(0, end + 2);
        return Outcome::Answers;
    }

    Outcome handshake()
    {
        const std::string uid = std::to_string(::geteuid());
        std::string hex;
        for (unsigned char c : uid) {
            constexpr char kDigits[] = "0123456789abcdef";
            hex.push_back(kDigits[c >> 4]);
            hex.push_back(kDigits[c & 15]);
        }
        if (const Outcome sent = send(std::string("\0AUTH EXTERNAL ", 15) + hex + "\r\n"); sent != Outcome::Answers)
            return sent;
        std::string line;
        if (const Outcome got = receiveLine(line); got != Outcome::Answers)
            return got;
        // The toolkit would go on to other ways of authenticating: not followed here.
        if (line.rfind("OK ", 0) != 0)
            return Outcome::Unchecked;
        if (const Outcome sent = send("BEGIN\r\n"); sent != Outcome::Answers)
            return sent;
        Reply hello;
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}, hello);
    }

    // The reply to this serial; signals and other messages on the way are passed over.
    Outcome receiveReply(std::uint32_t serial, Reply& reply)
    {
        for (;;) {
            if (const Outcome got = receive(16); got != Outcome::Answers)
                return got;
            if (input_[0] != 'l' && input_[0] != 'B')
                return Outcome::Unchecked;
            MessageReader fixed(std::string_view(input_).substr(0, 16));
            fixed.seek(4);
            const std::size_t bodyLength = *fixed.u32();
            fixed.u32();
            const std::size_t fieldsLength = *fixed.u32();
            const std::size_t bodyAt = aligned(16 + fieldsLength, 8);
            if (bodyLength > kLargestReply || fieldsLength > kLargestReply)
                return Outcome::Unchecked;
            if (const Outcome got = receive(bodyAt + bodyLength); got != Outcome::Answers)
                return got;
            std::string message = input_.substr(0, bodyAt + bodyLength);
            input_.erase(0, message.size());

            const auto type = std::uint8_t(message[1]);
            std::optional<std::uint32_t> replyTo;
            std::string signature;
            MessageReader fields(message);
            fields.seek(16);
            while (fields.at() < 16 + fieldsLength) {
                fields.seek(aligned(fields.at(), 8));
                const auto code = fields.byte();
                const auto valueType = fields.signature();
                if (!code || !valueType || valueType->size() != 1)
                    return Outcome::Unchecked;
                const char kind = (*valueType)[0];
                if (kind == 'u') {
                    const auto value = fields.u32();
                    if (!value)
                        return Outcome::Unchecked;
                    if (*code == 5)
                        replyTo = *value;
                } else if (kind == 'g') {
                    const auto value = fields.signature();
                    if (!value)
                        return Outcome::Unchecked;
                    if (*code == 8)
                        signature = *value;
                } else if (kind == 's' || kind == 'o') {
                    if (!fields.string())
                        return Outcome::Unchecked;
                } else {
                    return Outcome::Unchecked;
                }
            }
            if ((type == kMethodReturn || type == kError) && replyTo == serial) {
                reply.error = type == kError;
                reply.message = std::move(message);
                reply.bodyAt = bodyAt;
                reply.signature = std::move(signature);
                return Outcome::Answers;
            }
        }
    }

    Clock::time_point deadline_;
    int fd_ = -1;
    std::string input_;
    std::uint32_t serial_ = 0;
};

// Where no address is set, the toolkit's D-Bus library takes the desktop's bus in
// the user's runtime folder, if it is a socket of the user's; otherwise it would
// start one.
std::string sessionBusAddress()
{
    if (const std::string set = optionalEnvironment("DBUS_SESSION_BUS_ADDRESS"); !set.empty())
        return set;
    const std::string runtime = optionalEnvironment("XDG_RUNTIME_DIR");
    if (runtime.empty())
        return {};
    const std::string path = runtime + "/bus";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        return {};
    std::string escaped;
    for (unsigned char c : path) {
        constexpr char kDigits[] = "0123456789abcdef";
        if (std::isalnum(c) || std::strchr("-_/.\\*", c))
            escaped.push_back(char(c));
        else
            escaped.append({'%', kDigits[c >> 4], kDigits[c & 15]});
    }
    return "unix:path=" + escaped;
}

// An accessibility bus on its own: its handshake and Hello.
Outcome checkBus(std::string_view address, Clock::time_point deadline)
{
    BusConnection bus(deadline);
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
    const auto hangs = [](const char* what) { return BusVerdict {BusVerdict::Hangs, what}; };
    const BusVerdict noSession {given.sessionAddress.empty() ? BusVerdict::NoSessionBus : BusVerdict::Answers, {}};
    // Where this is set, the bridge takes that bus and nothing else.
    if (!given.accessibilityAddress.empty()) {
        if (checkBus(given.accessibilityAddress, deadline) == Outcome::Hangs)
            return hangs("the accessibility bus that AT_SPI_BUS_ADDRESS names");
        return noSession;
    }
    if (given.sessionAddress.empty())
        return noSession;

    BusConnection session(deadline);
    switch (session.open(given.sessionAddress)) {
    case Outcome::Hangs: return hangs("the session bus");
    case Outcome::Fails: return {};
    case Outcome::Unchecked: return {};
    case Outcome::Answers: break;
    }
    constexpr std::string_view kLauncher = "org.a11y.Bus";
    constexpr std::string_view kPath = "/org/a11y/bus";
    Reply reply;
    Outcome outcome = session.call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", {kLauncher}, reply);
    if (outcome == Outcome::Hangs)
        return hangs("the session bus");
    if (outcome != Outcome::Answers || !replyBoolean(reply).value_or(false))
        return {};

    bool enabled = given.alwaysOn;
    for (std::string_view property : {"ScreenReaderEnabled", "IsEnabled"}) {
        if (enabled)
            break;
        outcome = session.call(
            kLauncher, kPath, "org.freedesktop.DBus.Properties", "Get", {"org.a11y.Status", property}, reply);
        if (outcome == Outcome::Hangs)
            return hangs("the accessibility bus launcher (org.a11y.Bus)");
        enabled = outcome == Outcome::Answers && replyBoolean(reply).value_or(false);
    }
    if (!enabled)
        return {};
    outcome = session.call(kLauncher, kPath, kLauncher, "GetAddress", {}, reply);
    if (outcome == Outcome::Hangs)
        return hangs("the accessibility bus launcher (org.a11y.Bus)");
    const std::optional<std::string> address = outcome == Outcome::Answers ? replyString(reply) : std::nullopt;
    if (address && !address->empty() && checkBus(*address, deadline) == Outcome::Hangs)
        return hangs("the accessibility bus");
    return {};
}

// The bus the display's root window names for programs that have no session bus
// of the desktop's, read as the toolkit's X11 plugin reads it, over a connection
// of this check's own that is closed before the toolkit opens its own.
std::string displayAccessibilityBus()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::string address;
    if (!xcb_connection_has_error(connection)) {
        constexpr std::string_view kName = "AT_SPI_BUS";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, kName.size(), kName.data()), nullptr);
        const xcb_atom_t name = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* property = name == XCB_ATOM_NONE ? nullptr
            : xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, name, XCB_ATOM_STRING, 0, 128), nullptr);
        if (property && property->format == 8)
            address.assign(static_cast<const char*>(xcb_get_property_value(property)),
                std::size_t(xcb_get_property_value_length(property)));
        std::free(property);
    }
    xcb_disconnect(connection);
    return address;
}

BusVerdict checkBuses(std::chrono::milliseconds bound, bool onX11)
{
    const auto deadline = Clock::now() + bound;
    const SessionSide given {sessionBusAddress(), optionalEnvironment("AT_SPI_BUS_ADDRESS"),
        std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr};
    BusVerdict verdict = checkSessionSide(given, deadline);
    // GTK's bridge, where the toolkit's GTK theme loads it, asks the root window
    // whatever the session bus said.
    if (verdict.kind != BusVerdict::Hangs && given.accessibilityAddress.empty() && onX11) {
        const std::string address = displayAccessibilityBus();
        if (!address.empty() && checkBus(address, deadline) == Outcome::Hangs)
            verdict = {BusVerdict::Hangs, "the accessibility bus that the display's AT_SPI_BUS names"};
    }
    return verdict;
}

std::optional<std::string> savedEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

// Workaround(Qt 6.4.2, libdbus 1.14.10): the accessibility bridge, built by the first widget (and GTK's, where the toolkit's GTK theme starts GTK), waits with no bound on a bus that takes the connection and never answers, and without a session bus address libdbus starts a bus daemon of its own that outlives the program.
// Around: QDBusConnection::sessionBus() and the bridge's QDBusConnection::connectToBus, as QAccessible::isActive() first builds them; gtk_init's accessibility bridge in the GTK platform theme
// Stale: tests/e2e/test_buses.sh "a plain Qt window under a silent session bus never shows" and its ", GTK theme" fail when it is no longer needed; "$row: Esc exits 0", row silent-session, when it stops working
BusGuard::BusGuard(std::chrono::milliseconds bound, bool onX11)
    : verdict_(checkBuses(bound, onX11))
{
    if (verdict_.kind == BusVerdict::Answers)
        return;
    // The toolkit's D-Bus library reads the address once, at its first connection,
    // and keeps it; end() gives the environment back, so the opener gets it unchanged.
    held_ = true;
    savedSession_ = savedEnvironment("DBUS_SESSION_BUS_ADDRESS");
    savedAccessibility_ = savedEnvironment("AT_SPI_BUS_ADDRESS");
    savedNoBridge_ = savedEnvironment("NO_AT_BRIDGE");
    // An address type the library does not know: the connection fails at once, and nothing is started.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (verdict_.kind == BusVerdict::Hangs) {
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
}

void BusGuard::end()
{
    if (!held_)
        return;
    QDBusConnection::sessionBus();
    QAccessible::isActive();
    restoreEnvironment("DBUS_SESSION_BUS_ADDRESS", savedSession_);
    restoreEnvironment("AT_SPI_BUS_ADDRESS", savedAccessibility_);
    restoreEnvironment("NO_AT_BRIDGE", savedNoBridge_);
    held_ = false;
}

}  // namespace platform
