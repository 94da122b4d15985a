// What assistive technology (a screen reader) is told about a table window: the
// window is a window named by its title, and each control without a caption of
// its own is named by the label of its row.
#pragma once

#include "window_table.h"

#include <span>

class QWidget;

namespace ui {

// Makes every table window show itself as a window named by its title, and its
// combo boxes be named by their labels. Must come before the window's first
// widget is asked about, since the answer is kept; cheap, and once is enough.
void installTableWindowAccessibles();

// Pairs each combo box and slider with the label (one with text) whose vertical
// range overlaps its own and that stands nearest on its left; a label names one
// control at most, the nearest of those it could name. `controls` are the
// widgets built from `entries`, in the same order.
void labelControlsByTheirRows(std::span<const Entry> entries, std::span<QWidget* const> controls);

}  // namespace ui
