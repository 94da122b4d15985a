#pragma once

#include "window_table.h"

class QWidget;

namespace ui {

class EventRouter;

// Creates the control an entry describes, as a child of window, with its name,
// place, flags and kind's settings, and its toolkit signals routed to events.
// Visibility and tab order are the loader's. Returns nullptr for a kind without a factory, or settings of
// another kind.
QWidget* createControl(const Entry& entry, QWidget& window, const EventRouter& events);

}  // namespace ui
