// A table's colours as the user's palette lets them be read: the table says what
// it wants, and where the desktop's palette would make that unreadable (a dark
// theme under black text) the palette's own text colour stands in.
#pragma once

#include "window_table.h"

#include <QColor>

class QPalette;

class QWidget;

namespace ui {

// WCAG 2's contrast ratio of two opaque colours, from 1 (alike) to 21 (black on white).
double contrastRatio(QColor a, QColor b);

// Text that falls below this against its ground is unreadable (WCAG AA for body text).
inline constexpr double kReadableContrast = 4.5;

// The palette's text colour on this ground, or the application's where that reads
// better: Qt 6.8's GTK theme gives plain widgets a grey text of their own (#919190
// under Adwaita-dark, 4.1:1) while the application's stays light.
QColor readableText(QColor ground, const QPalette& palette);

// Whether black text, the table's usual, would be unreadable on this ground.
bool isDarkGround(QColor ground);

// Gives the widget the table's text and fill colours now, and again each time the
// palette it inherits changes (a desktop switching to dark while the program runs).
// The fill is the window's own background for a window, a control's fill for a
// control; kNoFill leaves the ground to what lies beneath, and a text colour of
// kNoFill leaves the text to the palette.
void keepTableColours(QWidget& widget, Colour text, Colour fill);

}  // namespace ui
