#pragma once

#include "caret_rest.h"
#include "platform/bus_check.h"
#include "scale_settings.h"
#include "start_limits.h"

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
    // The start, the main window's building included, ends here.
    int run();

private:
    // Workaround(Qt 6.4.2): the toolkit ends with qFatal, an abort and a core dump, when its platform plugin cannot reach the display; installed while the toolkit starts, this ends it as a failed start-up.
    // Around: QGuiApplication's platform plugin start (qFatal in its initialisation)
    // Stale: tests/e2e/test_program.sh "no display" checks fail when it is removed or stops working
    struct StartGuard {
        StartGuard();
        void end();
    };

    static int preferX11(char** argv);
    static bool startsOnX11(int argc);

    StartLimits limits_;  // first, with the scales: before any thread runs
    ScaleSettings scales_;  // the environment is changed before any thread can read it
    char* argv_[4];
    int argc_;
    StartGuard guard_;
    platform::BusGuard buses_;  // asked, and the toolkit's variables set, before it starts
    QApplication application_;
    CaretRest caretRest_;
};

}  // namespace app
