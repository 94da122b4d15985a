#pragma once

#include "caret_rest.h"

#include <QApplication>

namespace app {

// The window toolkit, started under the program's own name only: no command-line
// argument reaches it, so none can change how the program looks or behaves.
class Toolkit {
public:
    Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Runs the event loop until the last window has closed; gives the exit code.
    int run();

private:
    // Installed while the toolkit starts, so that a display that cannot be reached
    // ends the program as a failed start-up instead of an abort.
    struct StartGuard {
        StartGuard();
        void end();
    };

    static int preferX11(char** argv);

    char* argv_[4];
    int argc_;
    StartGuard guard_;
    QApplication application_;
    CaretRest caretRest_;
};

}  // namespace app
