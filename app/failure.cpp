#include "failure.h"

#include "platform/desktop.h"

#include <cstdlib>

namespace app {

int reportLoadFailure()
{
    platform::showErrorBox(kLoadFailureCaption, kLoadFailureText);
    return kLoadFailureExitCode;
}

void failStart()
{
    platform::writeErrorToConsole(kLoadFailureCaption, kLoadFailureText);
    std::_Exit(kLoadFailureExitCode);
}

}  // namespace app
