// A fixed top-level window whose outer rectangle, frame included, is given:
// placed by its frame's corner, sized by the frame the desktop says it will give,
// put right when the manager states its real frame, and kept so.
#pragma once

#include <QRect>

#include <chrono>
#include <optional>

class QWidget;

namespace ui {

struct FixedPlace {
    QRect outer;                                    // the outer rectangle, frame included
    QSize leastClient{1, 1};                        // what the controls need, whatever the frame
    std::optional<QRect> centredIn = std::nullopt;  // the screen the corner is centred on, if it is
};

// Places and sizes window, which must not be shown yet, so that its frame
// covers place.outer, and keeps it so for as long as the window lives.
void fitFixedWindow(QWidget& window, const FixedPlace& place);

namespace testing {

// How long a manager's change still owns the moves after it: a move that
// stands alone this long is the user's.
inline std::chrono::milliseconds moveStandsAlone{50};

}  // namespace testing
}  // namespace ui
