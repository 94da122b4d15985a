// A fixed top-level window whose outer rectangle, frame included, is given:
// placed by its frame's corner, sized by the frame the desktop says it will give,
// corrected once if the desktop then gives another, and kept so.
#pragma once

#include <QRect>

class QWidget;

namespace ui {

// Places and sizes window, which must not be shown yet, so that its frame
// covers outer, and keeps it so for as long as the window lives.
void fitFixedWindow(QWidget& window, QRect outer);

}  // namespace ui
