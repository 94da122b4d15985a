#pragma once

#include <cstdint>

namespace app {

// What the toolkit's start needs of the limits the process was given: below
// them it hangs on a thread or a descriptor it cannot have, or dies of an
// allocation a library does not check, rather than failing (see docs/HACKING.md).
// Descriptors free beyond those open: the display, the event loop's three
// notifiers, the session and accessibility buses and the window's shared image.
inline constexpr int kDescriptorsToStart = 7;
// Address space, in all: the most a start was measured to need (130 MB, with
// the GTK theme) and a fifth more; a start above that is never refused.
inline constexpr std::uint64_t kAddressSpaceToStart = std::uint64_t(160) << 20;

// Ends the program as a failed start, the way it ends where no display can be
// had, where the limits are too low for the toolkit to start; before any thread runs.
class StartLimits {
public:
    StartLimits();
};

}  // namespace app
