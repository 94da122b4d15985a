#include "failure.h"

#include "platform/desktop.h"

namespace app {

int reportLoadFailure()
{
    platform::showErrorBox(kLoadFailureCaption, kLoadFailureText);
    return kLoadFailureExitCode;
}

}  // namespace app
