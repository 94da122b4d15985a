// The environment the page request's opener is started with: the one the
// program was given, kept as the first Scope is taken, before the program sets
// its own for the toolkit.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where the program was given no session bus and none runs for it, the opener
// is given an address that cannot start a bus daemon, which would outlive it
// (and hold an ssh session's X11 channels open).
void keepOpenerFromStartingABus(bool keep);

// The environment, as NAME=value entries, for the opener.
std::vector<std::string> openerEnvironment();

}  // namespace platform
