// A D-Bus peer of the test's own, served on a thread of its own, that answers
// well, oddly, slowly or never, as a test asks: the in-process tests' bus.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace fakes {

// How the authentication goes: as a bus's, silent from the connection on, one
// REJECTED and then silence, OK with 64 bytes of garbage and then silence, or
// silence from the NEGOTIATE_UNIX_FD on.
enum class Handshake { Healthy, Silent, RejectedThenSilent, GarbageAfterOk, SilentAfterNegotiate };

// How one call is answered: as a bus would; never; with an error; by a flood of
// large signals that never ends and never holds the reply; in two parts 30 ms
// apart; a reply to another serial, saying the opposite, first; a signal first; a header whose body
// length is near 2^32; half of the reply and then the connection closed.
// The flood is of small signals, which a reader takes slowest.
enum class Answer { Normal, Silent, Error, Flood, Split, WrongSerialFirst, SignalFirst, HugeLength, CloseMidMessage };

struct FakeBusSettings {
    enum Transport { Unix, Tcp, NonceTcp };
    Transport transport = Unix;
    Handshake handshake = Handshake::Healthy;
    std::map<std::string, Answer> answers;  // by member; those not named answer Normally
    bool bigEndian = false;                 // every message it writes
    bool launcherThere = false;             // what NameHasOwner says of org.a11y.Bus
    bool enabled = false;                   // what org.a11y.Status's properties say
};

class FakeBus {
public:
    explicit FakeBus(const FakeBusSettings& settings);
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    std::string address() const;
    // What GetAddress answers.
    void setAccessibilityAddress(const std::string& address);

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

}  // namespace fakes
