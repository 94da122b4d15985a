// The few things the program asks of the desktop, each behind one function so
// that a test can catch it and another platform can answer it its own way.
#pragma once

#include "seam.h"

#include <string_view>

class QWindow;

namespace platform {

// Stands for the thread's preparation that the shell request relies on where
// a platform needs one (a single-threaded apartment, taken at start and given
// back at the end). Here it counts, so that openAddress refuses outside it as it
// would there, and the outermost one keeps the environment the program was
// given, which the opener is started with. Taken first at start-up, before the
// program sets anything of its own, and released last at the end.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

using WindowRef = QWindow*;

// The first of the program's top-level windows with this exact title, or none.
WindowRef findTopLevelWindow(std::u16string_view title);

// Hands the address to its registered handler without waiting for it, inside a
// Scope only. Returns whether the request was handed over; owner is the window
// any prompt belongs to.
bool openAddress(std::string_view address, WindowRef owner);

// A modal box with no owner, an error icon and one OK button; on standard error
// when the program has no widget toolkit running to show it with. Lines in text
// end in CR LF.
void showErrorBox(std::u16string_view caption, std::u16string_view text);

// The same report for when the window system itself cannot be reached.
void writeErrorToConsole(std::u16string_view caption, std::u16string_view text);

namespace testing {

// Stand in for the address request and the error box.
inline Seam<bool(std::string_view address, WindowRef owner)> openAddress;
inline Seam<void(std::u16string_view caption, std::u16string_view text)> errorBox;

}  // namespace testing
}  // namespace platform
