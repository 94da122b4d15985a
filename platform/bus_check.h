// Whether the buses the toolkit's accessibility bridge will use answer in time.
#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace platform {

// What the check found: the buses answer (or are plainly not there, which the
// toolkit notices at once), one of them hangs, or no session bus is set at all,
// where the toolkit's D-Bus library would start one of its own.
struct BusVerdict {
    enum Kind { Answers, Hangs, NoSessionBus };
    Kind kind = Answers;
    std::string silent;  // which bus or service did not answer, for the user
};

// Asks, beside the toolkit's own start, what the bridge will ask: the session
// bus's handshake and Hello, whether org.a11y.Bus is there and whether it says
// accessibility is on, the accessibility bus it names and its handshake, or the
// bus that AT_SPI_BUS_ADDRESS names. Every wait ends at one deadline.
class BusCheck {
public:
    explicit BusCheck(std::chrono::milliseconds bound);
    ~BusCheck();
    BusCheck(const BusCheck&) = delete;
    BusCheck& operator=(const BusCheck&) = delete;

    // Once the toolkit is up: also checks the accessibility bus that the display's
    // root window names, within what is left of the deadline, and gives the verdict.
    BusVerdict finish();

private:
    std::chrono::steady_clock::time_point deadline_;
    BusVerdict verdict_;
    bool displayBusMatters_ = false;  // the bridge goes on to the root window's bus
    std::thread thread_;
};

// Builds the toolkit's accessibility bridge with no session bus, and with no
// accessibility bus either where one of the buses hangs, so that it never waits;
// what this process starts later still inherits the environment it was given.
void buildBridgeWithoutBuses(const BusVerdict& verdict);

}  // namespace platform
