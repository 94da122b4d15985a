#include "app/failure.h"
#include "app/toolkit.h"
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

int main()
{
    const platform::Scope shellScope;  // taken first, released last
    app::Toolkit toolkit;
    const auto window = ui::loadWindow(ui::kMainWindowId);
    if (!window)
        return app::reportLoadFailure();  // error box, then exit code -1
    return toolkit.run();
}
