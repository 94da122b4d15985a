#pragma once

#include "window_table.h"

#include <memory>

#include <QWidget>

namespace ui {

// Builds a window from its table, delivers its created, moved and resized events
// and shows it. Returns nothing, with nothing shown, when the number is unknown
// or the window or one of its controls cannot be built. The table must outlive
// the window.
std::unique_ptr<QWidget> loadWindow(WindowId id);
std::unique_ptr<QWidget> loadWindow(const WindowTable& table);

}  // namespace ui
