// What the desktop does around a fixed top-level window: the frame it puts
// round it, stated before the first show and again whenever it changes, and
// what it offers the user to do with the window.
#pragma once

#include "frame_model.h"
#include "seam.h"

#include <QPoint>

#include <functional>

class QWidget;

namespace platform {

// Creates the native window of window, which is not shown yet, on the primary
// screen, so that its frame is measured at that screen's scale.
void createOnPrimaryScreen(QWidget& window);

// Tells the desktop that window, created and of a fixed size, cannot be resized
// or maximised: by its first show, before it is mapped.
void offerNoResize(QWidget& window);

struct FrameEvents {
    // The frame the desktop states for the window: its answer before the first
    // show, then each later one while the window is on screen. One stated while
    // a manager lets the window go (withdrawn or unmapped) is not passed on.
    std::function<void(const FrameExtents&)> stated;
    // Another window manager has taken the screen; the frame it states next is its own.
    std::function<void()> managerChanged;
    // The manager has let the window go, as one does when it ends: the frame stated
    // next is that of whichever manager takes it.
    std::function<void()> released;
    // The manager has told the window where it stands, moved or not: its answer
    // to a request, granted or not.
    std::function<void()> configured;
    // The manager's WM_STATE on the window: true where it has the window (normal
    // or iconic), false where it has let it go (withdrawn, or none).
    std::function<void(bool managed)> wmState;
};

// Asks the desktop for the frame of window, created and not shown yet, and
// passes on what it says for as long as the window lives. Returns at once.
void watchFrame(QWidget& window, FrameEvents events);

// Just before the first show: takes the answer if it has come, and otherwise
// waits for it as long as a manager that answers takes over this connection.
// Returns once the answer, if any, has been passed to stated.
void awaitFrame(QWidget& window);

// Asks the manager to put window's frame with its corner at corner, its size
// as it is; false, and nothing asked, where the desktop takes no such request.
bool askFrameCorner(QWidget& window, QPoint corner);

// Asks the desktop's manager, shown window's, for its frame again; what it
// says comes to stated.
void askFrame(QWidget& window);

// Withdraws window the ICCCM way: unmapped, and the manager told so.
void withdraw(QWidget& window);

// Maps window, withdrawn, again; first, where withoutDropped, writes its state
// without maximised and full screen, as a client may on a withdrawn window.
void mapAgain(QWidget& window, bool withoutDropped);

namespace testing {

// Stand in for the desktop: what it is asked, and its answer before the show.
inline Seam<void(QWidget& window, FrameEvents events)> watchFrame;
inline Seam<void(QWidget& window)> awaitFrame;

}  // namespace testing
}  // namespace platform
