// The arithmetic of what a window manager says over X11, kept apart from the
// connection so that it can be checked case by case: the values of a property
// go in, the program's reading of them comes out.
#pragma once

#include "window_frame.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace platform::x11 {

// _MOTIF_WM_HINTS' flags, functions and decorations as they are (any of the five
// values may be missing) with the resize and maximise functions, the resize
// handle and the maximise box withheld; what else was offered stays offered.
inline std::array<std::uint32_t, 5> withoutResizeOrMaximise(std::span<const std::uint32_t> current)
{
    constexpr std::uint32_t functionsGiven = 1 << 0, decorationsGiven = 1 << 1;
    constexpr std::uint32_t all = 1 << 0;  // in either list: everything but what is listed
    constexpr std::uint32_t resizeFunction = 1 << 1, maximiseFunction = 1 << 4;
    constexpr std::uint32_t resizeHandle = 1 << 2, maximiseBox = 1 << 6;
    std::array<std::uint32_t, 5> hints{};
    std::copy_n(current.begin(), std::min(current.size(), hints.size()), hints.begin());
    const auto withhold = [](std::uint32_t list, std::uint32_t taken) { return list & all ? list | taken : list & ~taken; };
    hints[1] = withhold(hints[0] & functionsGiven ? hints[1] : all, resizeFunction | maximiseFunction);
    hints[2] = withhold(hints[0] & decorationsGiven ? hints[2] : all, resizeHandle | maximiseBox);
    hints[0] |= functionsGiven | decorationsGiven;
    return hints;
}

// The frame round a window in the toolkit's pixels: _NET_FRAME_EXTENTS (left,
// right, top, bottom, in device pixels) and the window's own X border, which a
// manager that draws no frame may give it instead, on every side. Nothing where
// the extents are not four values or the scale is none.
inline std::optional<FrameExtents> frameOf(
    std::span<const std::uint32_t> extents, std::uint32_t border, double devicePixelRatio)
{
    if (extents.size() != 4 || !(devicePixelRatio > 0))
        return std::nullopt;
    const auto side = [&](std::uint32_t device) { return (double(device) + border) / devicePixelRatio; };
    return FrameExtents{side(extents[0]), side(extents[1]), side(extents[2]), side(extents[3]), border / devicePixelRatio};
}

// The check window a live manager names on the root names itself too; one left
// behind by a manager that has gone does not (or is gone with it). Zero where no
// manager runs.
inline std::uint32_t liveCheckWindow(std::span<const std::uint32_t> onRoot, std::span<const std::uint32_t> onItself)
{
    if (onRoot.empty() || onRoot[0] == 0 || onItself.empty() || onItself[0] != onRoot[0])
        return 0;
    return onRoot[0];
}

// How long after the frame request a manager that answers is waited for, before
// the first show: its answer crosses the link twice (the request there, the new
// property back), and the manager takes a turn. A manager that answers later, or
// never, is taken after the show as it states its frame: mutter 43 answers here
// only as it takes the window, 80 to 150 ms on, and waiting longer for it would
// only put off every map.
inline std::chrono::microseconds answerBound(std::chrono::microseconds roundTrip)
{
    constexpr auto managersTurn = std::chrono::milliseconds(4);
    return 2 * roundTrip + managersTurn;
}

// _NET_WM_STATE's atoms without those of a maximised or full screen window
// (dropped), the rest in their order: what a window withdrawn from a manager that
// kept those states writes itself before it is mapped again.
inline std::vector<std::uint32_t> withoutStates(
    std::span<const std::uint32_t> state, std::span<const std::uint32_t> dropped)
{
    std::vector<std::uint32_t> kept;
    std::copy_if(state.begin(), state.end(), std::back_inserter(kept),
        [&](std::uint32_t atom) { return std::find(dropped.begin(), dropped.end(), atom) == dropped.end(); });
    return kept;
}

// WM_STATE as a manager leaves a window it has let go of: Withdrawn (0), or no
// WM_STATE at all; until then the window is not the client's to map again.
inline bool letGo(std::span<const std::uint32_t> wmState)
{
    return wmState.empty() || wmState[0] == 0;
}

// Whether a property read asked as request number readSequence (xcb's full
// count) was read by the server after it sent an event carrying eventSequence
// (the low 16 bits of the last request of the connection it had read then): a
// change noticed by that event is then in the read's reply. The numbers wrap
// at 16 bits; an event is never more than half of that behind.
inline bool readAfterEvent(std::uint32_t readSequence, std::uint16_t eventSequence)
{
    return std::int16_t(std::uint16_t(readSequence - eventSequence)) > 0;
}

}  // namespace platform::x11
