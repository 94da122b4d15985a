#pragma once

#include "window_table.h"

namespace ui {

inline constexpr WindowId kMainWindowId = 0x52010001;

// Every window the program can load, by number.
std::span<const WindowRecord> windowRecords();

}  // namespace ui
