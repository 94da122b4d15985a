// Whether the buses the toolkit's accessibility bridge will use answer in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// What the check found: the buses answer (or are plainly not there, which the
// toolkit notices at once), one of them hangs, or no session bus is set at all,
// where the toolkit's D-Bus library would start one of its own.
struct BusVerdict {
    enum Kind { Answers, Hangs, NoSessionBus };
    Kind kind = Answers;
    std::string silent;  // which bus or service did not answer, for the user
};

// Asks, within one deadline, what the accessibility bridges will ask as the
// toolkit starts: the session bus's handshake and Hello, whether org.a11y.Bus is
// there and whether it says accessibility is on, the accessibility bus it names
// and its handshake, or the bus that AT_SPI_BUS_ADDRESS names; on X11 also the
// bus the display's root window names. Where one hangs, or no session bus is set,
// the toolkit is started and its bridge built without them; what this process
// starts later still inherits the environment it was given.
class BusGuard {
public:
    BusGuard(std::chrono::milliseconds bound, bool onX11);
    BusGuard(const BusGuard&) = delete;
    BusGuard& operator=(const BusGuard&) = delete;

    const BusVerdict& verdict() const { return verdict_; }
    // Once the toolkit is up: builds its accessibility bridge and gives the environment back.
    void end();

private:
    BusVerdict verdict_;
    bool held_ = false;
    std::optional<std::string> savedSession_;
    std::optional<std::string> savedAccessibility_;
    std::optional<std::string> savedNoBridge_;
};

}  // namespace platform
