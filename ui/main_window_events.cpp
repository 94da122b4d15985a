#include "main_window_events.h"

#include "platform/desktop.h"

namespace ui {

void onMainWindowCreated()
{
    // The shell's answer is not looked at: a missing browser must not stop the window.
    // The owner is the window of that title, as the design has it; the program
    // makes none, so none is found, and xdg-open would take no owner anyway.
    platform::openAddress(kHomePageAddress, platform::findTopLevelWindow(u"Microsoft Internet Explorer"));
}

}  // namespace ui
