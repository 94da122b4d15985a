// Linked into every in-process test: the page request is caught from the
// application's start, before any test loads a window.
#include "fixtures.h"

#include <QCoreApplication>

namespace {

void catchFromTheStart()
{
    fixtures::catchPageRequests();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(catchFromTheStart)
