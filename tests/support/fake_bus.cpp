#include "fake_bus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace fakes {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kMethodReturn = 2;
constexpr std::uint8_t kError = 3;
constexpr std::uint8_t kSignal = 4;

std::size_t aligned(std::size_t offset, std::size_t to)
{
    return (offset + to - 1) / to * to;
}

// Marshals one message in the byte order asked; every value a string, a boolean
// or a boolean in a variant.
class MessageWriter {
public:
    explicit MessageWriter(bool bigEndian)
        : big_(bigEndian)
    {
    }

    void pad(std::string& out, std::size_t to) { out.resize(aligned(out.size(), to), '\0'); }
    void u32(std::string& out, std::uint32_t value)
    {
        pad(out, 4);
        if (big_ != (std::endian::native == std::endian::big))
            value = __builtin_bswap32(value);
        out.append(reinterpret_cast<const char*>(&value), 4);
    }
    void string(std::string& out, std::string_view text)
    {
        u32(out, std::uint32_t(text.size()));
        out.append(text);
        out.push_back('\0');
    }
    void signature(std::string& out, std::string_view text)
    {
        out.push_back(char(text.size()));
        out.append(text);
        out.push_back('\0');
    }

    struct Field {
        std::uint8_t code;
        char type;
        std::string text;
        std::uint32_t number = 0;
    };

    std::string message(std::uint8_t type, std::uint32_t serial, const std::vector<Field>& fields,
        std::string_view bodySignature, const std::string& body, std::optional<std::uint32_t> claimedLength = {})
    {
        std::string out;
        out.push_back(big_ ? 'B' : 'l');
        out.push_back(char(type));
        out.push_back('\1');  // no reply expected
        out.push_back('\1');
        u32(out, claimedLength.value_or(std::uint32_t(body.size())));
        u32(out, serial);
        std::string array;
        std::vector<Field> all = fields;
        if (!bodySignature.empty())
            all.push_back({8, 'g', std::string(bodySignature)});
        for (const Field& field : all) {
            pad(array, 8);
            array.push_back(char(field.code));
            signature(array, std::string_view(&field.type, 1));
            if (field.type == 'u')
                u32(array, field.number);
            else if (field.type == 'g')
                signature(array, field.text);
            else
                string(array, field.text);
        }
        u32(out, std::uint32_t(array.size()));
        // The array's elements align from the message's start, which is 16 here.
        out.append(array);
        pad(out, 8);
        return out + body;
    }

    std::string stringBody(std::string_view text)
    {
        std::string body;
        string(body, text);
        return body;
    }
    std::string booleanBody(bool value)
    {
        std::string body;
        u32(body, value ? 1 : 0);
        return body;
    }
    std::string variantBooleanBody(bool value)
    {
        std::string body;
        signature(body, "b");
        u32(body, value ? 1 : 0);
        return body;
    }

private:
    bool big_;
};

// The serial and member of one whole method call at the input's start; none
// until the whole of it is there.
struct Call {
    std::uint32_t serial = 0;
    std::string member;
    std::size_t length = 0;
};

std::optional<Call> readCall(const std::string& input)
{
    if (input.size() < 16)
        return std::nullopt;
    const bool swap = (input[0] == 'B') != (std::endian::native == std::endian::big);
    const auto u32At = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, input.data() + at, 4);
        return swap ? __builtin_bswap32(value) : value;
    };
    const std::size_t bodyLength = u32At(4);
    const std::size_t fieldsLength = u32At(12);
    const std::size_t length = aligned(16 + fieldsLength, 8) + bodyLength;
    if (input.size() < length)
        return std::nullopt;
    Call call {u32At(8), {}, length};
    std::size_t at = 16;
    while (at < 16 + fieldsLength) {
        at = aligned(at, 8);
        const auto code = std::uint8_t(input[at]);
        const char type = input[at + 2];
        at += 4;
        if (type == 'u') {
            at = aligned(at, 4) + 4;
        } else if (type == 'g') {
            at += std::uint8_t(input[at]) + 2;
        } else {
            at = aligned(at, 4);
            const std::size_t size = u32At(at);
            if (code == 3)
                call.member = input.substr(at + 4, size);
            at += 4 + size + 1;
        }
    }
    return call;
}

}  // namespace

struct FakeBus::Server {
    struct Client {
        int fd;
        std::string input;
        std::string output;
        bool authenticated = false;
        bool silent = false;   // reads nothing more, writes nothing more
        bool flooding = false; // writes signals for as long as the peer reads
        bool closeOnceWritten = false;
        std::optional<std::pair<Clock::time_point, std::string>> later;  // the second part of a split reply
        std::uint32_t serial = 0;
        std::thread flooder;
    };

    // As fast as the peer takes it, on a thread of its own that blocks on every
    // write, and through the largest buffer the socket can have: the same signals
    // round and round, whole, until the peer goes or the bus ends.
    void startFlood(Client& client)
    {
        const int size = 8 << 20;
        if (::setsockopt(client.fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(client.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        const int fd = ::dup(client.fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        client.flooder = std::thread([this, fd] {
            while (!ending) {
                pollfd writable {fd, POLLOUT, 0};
                if (::poll(&writable, 1, 20) < 0 || (writable.revents & (POLLERR | POLLHUP)))
                    break;
                if (writable.revents & POLLOUT && ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
            ::close(fd);
        });
    }

    FakeBusSettings settings;
    MessageWriter writer;
    std::string folder;
    std::string socketPath;
    std::string nonceFile;
    int port = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::list<Client> clients;
    mutable std::mutex mutex;
    std::string accessibilityAddress;
    std::string flood;
    static constexpr std::size_t kFloodSignalSize = 100;
    std::atomic<bool> ending = false;
    std::thread thread;

    explicit Server(const FakeBusSettings& given)
        : settings(given)
        , writer(given.bigEndian)
    {
        char pattern[] = "/tmp/velkor-fake-bus-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = pattern;
        if (settings.transport == FakeBusSettings::Unix) {
            socketPath = folder + "/bus";
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un place {};
            place.sun_family = AF_UNIX;
            std::strncpy(place.sun_path, socketPath.c_str(), sizeof place.sun_path - 1);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&place), sizeof place) != 0)
                std::abort();
        } else {
            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in place {};
            place.sin_family = AF_INET;
            place.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&place), sizeof place) != 0)
                std::abort();
            socklen_t size = sizeof place;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&place), &size);
            port = ntohs(place.sin_port);
            if (settings.transport == FakeBusSettings::NonceTcp) {
                nonceFile = folder + "/nonce";
                std::ofstream(nonceFile) << "0123456789abcdef";
            }
        }
        if (::listen(listener, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0)
            std::abort();
        thread = std::thread([this] { serve(); });
    }

    ~Server()
    {
        ending = true;
        while (::write(wake[1], "x", 1) < 0 && errno == EINTR) {
        }
        thread.join();
        for (Client& client : clients) {
            ::shutdown(client.fd, SHUT_RDWR);
            if (client.flooder.joinable())
                client.flooder.join();
            ::close(client.fd);
        }
        ::close(listener);
        ::close(wake[0]);
        ::close(wake[1]);
        if (!socketPath.empty())
            ::unlink(socketPath.c_str());
        if (!nonceFile.empty())
            ::unlink(nonceFile.c_str());
        ::rmdir(folder.c_str());
    }

    std::string address() const
    {
        switch (settings.transport) {
        case FakeBusSettings::Unix: return "unix:path=" + socketPath;
        case FakeBusSettings::Tcp: return "tcp:host=127.0.0.1,port=" + std::to_string(port);
        case FakeBusSettings::NonceTcp:
            return "nonce-tcp:host=127.0.0.1,port=" + std::to_string(port) + ",noncefile=" + nonceFile;
        }
        return {};
    }

    Answer answerFor(const std::string& member) const
    {
        const auto found = settings.answers.find(member);
        return found == settings.answers.end() ? Answer::Normal : found->second;
    }

    std::string signal(std::size_t size = 32 * 1024)
    {
        return writer.message(kSignal, ++serialOut,
            {{1, 'o', "/org/freedesktop/DBus"}, {2, 's', "org.freedesktop.DBus"}, {3, 's', "NameAcquired"}}, "s",
            writer.stringBody(std::string(size, 'x')));
    }

    // inverted: the booleans the other way round, as a reply to another call may say.
    std::string reply(const Call& call, std::uint32_t replyTo, bool inverted = false)
    {
        const std::vector<MessageWriter::Field> fields {
            {5, 'u', {}, replyTo}, {7, 's', "org.freedesktop.DBus"}, {6, 's', ":1.1"}};
        if (call.member == "Hello")
            return writer.message(kMethodReturn, ++serialOut, fields, "s", writer.stringBody(":1.1"));
        if (call.member == "NameHasOwner")
            return writer.message(kMethodReturn, ++serialOut, fields, "b", writer.booleanBody(settings.launcherThere != inverted));
        if (call.member == "Get")
            return writer.message(kMethodReturn, ++serialOut, fields, "v", writer.variantBooleanBody(settings.enabled != inverted));
        if (call.member == "GetAddress") {
            std::lock_guard lock(mutex);
            return writer.message(kMethodReturn, ++serialOut, fields, "s", writer.stringBody(accessibilityAddress));
        }
        return error(replyTo);
    }

    std::string error(std::uint32_t replyTo)
    {
        return writer.message(kError, ++serialOut,
            {{5, 'u', {}, replyTo}, {4, 's', "org.freedesktop.DBus.Error.Failed"}, {7, 's', "org.freedesktop.DBus"}}, "",
            {});
    }

    void answer(Client& client, const Call& call)
    {
        const std::string right = reply(call, call.serial);
        switch (answerFor(call.member)) {
        case Answer::Normal: client.output += right; break;
        case Answer::Silent: client.silent = true; break;
        case Answer::Error: client.output += error(call.serial); break;
        case Answer::Flood:
            client.flooding = true;
            while (flood.size() < 1024 * 1024)
                flood += signal(kFloodSignalSize);
            break;
        case Answer::Split:
            client.output += right.substr(0, right.size() / 2);
            client.later.emplace(Clock::now() + std::chrono::milliseconds(30), right.substr(right.size() / 2));
            break;
        case Answer::WrongSerialFirst: client.output += reply(call, call.serial + 100, true) + right; break;
        case Answer::SignalFirst: client.output += signal() + right; break;
        case Answer::HugeLength:
            client.output += writer.message(kMethodReturn, ++serialOut, {{5, 'u', {}, call.serial}}, "s",
                writer.stringBody(":1.1"), 0xFFFFFFF0u);
            break;
        case Answer::CloseMidMessage:
            client.output += right.substr(0, right.size() / 2);
            client.closeOnceWritten = true;
            break;
        }
    }

    // Takes what the client wrote: authentication lines first, then calls.
    void take(Client& client)
    {
        while (!client.silent && !client.authenticated) {
            const std::size_t end = client.input.find("\r\n");
            if (end == std::string::npos)
                return;
            std::string line = client.input.substr(0, end);
            client.input.erase(0, end + 2);
            line.erase(0, line.find_first_not_of('\0'));
            if (line.rfind("AUTH", 0) == 0) {
                switch (settings.handshake) {
                case Handshake::RejectedThenSilent:
                    client.output += "REJECTED EXTERNAL DBUS_COOKIE_SHA1 ANONYMOUS\r\n";
                    client.silent = true;
                    break;
                case Handshake::GarbageAfterOk:
                    client.output += "OK 0123456789abcdef0123456789abcdef\r\n" + std::string(64, '\x7f');
                    client.silent = true;
                    break;
                default: client.output += "OK 0123456789abcdef0123456789abcdef\r\n"; break;
                }
            } else if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0) {
                if (settings.handshake == Handshake::SilentAfterNegotiate)
                    client.silent = true;
                else
                    client.output += "AGREE_UNIX_FD\r\n";
            } else if (line.rfind("BEGIN", 0) == 0) {
                client.authenticated = true;
            } else {
                client.output += "ERROR\r\n";
            }
        }
        while (!client.silent && !client.flooding) {
            const std::optional<Call> call = readCall(client.input);
            if (!call)
                return;
            client.input.erase(0, call->length);
            answer(client, *call);
        }
    }

    void serve()
    {
        for (;;) {
            std::vector<pollfd> watched {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            int timeout = -1;
            for (Client& client : clients) {
                if (client.later) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(client.later->first - Clock::now());
                    if (left.count() <= 0) {
                        client.output += client.later->second;
                        client.later.reset();
                    } else if (timeout < 0 || left.count() < timeout) {
                        timeout = int(left.count());
                    }
                }
                short events = client.silent && settings.handshake == Handshake::Silent ? 0 : POLLIN;
                if (!client.output.empty())
                    events |= POLLOUT;
                watched.push_back({client.fd, events, 0});
            }
            if (::poll(watched.data(), watched.size(), timeout) < 0)
                continue;
            if (watched[0].revents)
                return;
            if (watched[1].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0)
                    clients.push_back({fd, {}, {}, false, settings.handshake == Handshake::Silent, false, false, {}, 0, {}});
            }
            std::size_t index = 2;
            for (auto client = clients.begin(); client != clients.end(); ++index) {
                const short revents = index < watched.size() ? watched[index].revents : 0;
                bool gone = false;
                if ((revents & POLLOUT) && !client->output.empty()) {
                    const ssize_t sent = ::send(client->fd, client->output.data(), client->output.size(), MSG_NOSIGNAL);
                    if (sent > 0)
                        client->output.erase(0, std::size_t(sent));
                    gone = sent < 0 && errno != EAGAIN;
                    gone = gone || (client->closeOnceWritten && client->output.empty());
                }
                if (!gone && (revents & (POLLIN | POLLHUP | POLLERR))) {
                    char chunk[4096];
                    const ssize_t got = ::recv(client->fd, chunk, sizeof chunk, 0);
                    if (got > 0) {
                        // A silent bus reads on, so that the peer's writes never block.
                        if (!client->silent)
                            client->input.append(chunk, std::size_t(got));
                        take(*client);
                    } else if (got == 0 || errno != EAGAIN) {
                        gone = true;
                    }
                }
                if (!gone && client->flooding && client->output.empty() && !client->flooder.joinable())
                    startFlood(*client);
                if (gone) {
                    ::shutdown(client->fd, SHUT_RDWR);
                    if (client->flooder.joinable())
                        client->flooder.join();
                    ::close(client->fd);
                    client = clients.erase(client);
                } else {
                    ++client;
                }
            }
        }
    }

    std::uint32_t serialOut = 0;
};

FakeBus::FakeBus(const FakeBusSettings& settings)
    : server_(std::make_unique<Server>(settings))
{
}

FakeBus::~FakeBus() = default;

std::string FakeBus::address() const
{
    return server_->address();
}

void FakeBus::setAccessibilityAddress(const std::string& address)
{
    std::lock_guard lock(server_->mutex);
    server_->accessibilityAddress = address;
}

}  // namespace fakes
