// A top-level window's title as every window manager reads it, whatever the
// program's locale.
#pragma once

class QWidget;

namespace platform {

// From window's native window on, and through every change of its title, keeps
// the name that managers of the older kind read (over X11, WM_NAME) the title's
// own characters. Elsewhere the toolkit's title says it all, and nothing is done.
void keepTitleReadable(QWidget& window);

}  // namespace platform
