#pragma once

#include "window_table.h"

namespace ui {

// The number start-up asks for the main window by; one window only, but kept as
// the design numbers it, so that a number the table does not hold fails as it should.
inline constexpr WindowId kMainWindowId = 0x52010001;

// Every window the program can load, by number.
std::span<const WindowRecord> windowRecords();

}  // namespace ui
