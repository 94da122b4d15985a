// A fixed top-level window whose outer rectangle, frame included, is given: sized
// and placed before its first show, corrected once if the desktop's frame turns
// out other than it said, and brought back if a manager maximises or resizes it.
#pragma once

#include <QRect>

class QWidget;

namespace ui {

// Sizes and places window, which must not be shown yet, so that its frame
// covers outer exactly, and keeps it so for as long as the window lives.
void fitFixedWindow(QWidget& window, QRect outer);

}  // namespace ui
