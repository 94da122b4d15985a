// A fixed top-level window whose outer rectangle, frame included, is given:
// placed by its frame's corner, sized by the frame the desktop says it will give,
// put right when the manager states its real frame, and kept so.
#pragma once

#include <QRect>

#include <chrono>

class QWidget;

namespace ui {

// Places and sizes window, which must not be shown yet, so that its frame
// covers outer, and keeps it so for as long as the window lives.
void fitFixedWindow(QWidget& window, QRect outer);

namespace testing {

// How long a move must stand alone before it is taken as the user's.
inline std::chrono::milliseconds moveStandsAlone{50};

}  // namespace testing
}  // namespace ui
