#include "main_window_events.h"

#include "platform/desktop.h"

namespace ui {

void onMainWindowCreated()
{
    // The shell's answer is not looked at: a missing browser must not stop the window.
    platform::openAddress(kHomePageAddress, platform::findTopLevelWindow(u"Microsoft Internet Explorer"));
}

}  // namespace ui
