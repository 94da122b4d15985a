// Whether the buses the toolkit's accessibility bridges will use answer in time,
// and whether the display answers at all.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// What the check found: the buses answer (or are plainly not there, which the
// toolkit notices at once), one of them hangs, no session bus is set at all
// (where the toolkit's D-Bus library would start one of its own), or the display
// took the connection and never answered it.
struct BusVerdict {
    enum Kind { Answers, Hangs, NoSessionBus, DisplaySilent };
    Kind kind = Answers;
    std::string silent;  // which bus, service or display did not answer, for the user
};

// Asks, within one deadline, what the accessibility bridges will ask as the
// toolkit starts, through the D-Bus library the toolkit uses: the session bus's
// handshake and Hello, whether org.a11y.Bus is there and whether it says
// accessibility is on, the accessibility bus it names and its handshake, or the
// bus that AT_SPI_BUS_ADDRESS names; on X11 also the bus the display's root
// window names, over one connection of the check's own whose set-up has a bound
// of its own. Where one hangs, or no session bus is set, the toolkit's variables
// are set so that it starts without them, before it starts and before any
// thread runs; what the program starts later gets the environment it was given.
class BusGuard {
public:
    // Called where the display does not answer within displayBound; never returns.
    using DisplayFailure = void (*)(const std::string& display);

    BusGuard(std::chrono::milliseconds busBound, std::chrono::milliseconds displayBound, bool onX11,
        DisplayFailure displayFailure);
    BusGuard(const BusGuard&) = delete;
    BusGuard& operator=(const BusGuard&) = delete;

    const BusVerdict& verdict() const { return verdict_; }

private:
    BusVerdict verdict_;
};

namespace testing {

// The check without the display: the session bus at sessionAddress (none where
// empty), the one AT_SPI_BUS_ADDRESS names (none where empty), and whether
// accessibility is always on, asked within bound.
BusVerdict checkSessionSide(const std::string& sessionAddress, const std::string& accessibilityAddress, bool alwaysOn,
    std::chrono::milliseconds bound);

}  // namespace testing
}  // namespace platform
