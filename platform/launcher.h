#pragma once

#include <QString>

namespace platform {

// Starts program with one argument and the environment given (NAME=value entries,
// ending in a null), in a session of its own, with only the standard streams,
// every signal at its default and none blocked, and returns once it has been
// handed over: never waits for it, and it is never this process's child, so
// that no zombie of this process's is left behind and no descriptor is held for it.
bool startDetached(const QString& program, const QString& argument, char* const environment[]);

}  // namespace platform
