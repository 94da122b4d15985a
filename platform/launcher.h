#pragma once

#include <QString>

namespace platform {

// Starts program with one argument and the environment given (NAME=value entries,
// ending in a null), in a session of its own, with only the standard streams,
// every signal at its default and none blocked, and returns
// once it has been handed over: never waits for it, and leaves no zombie behind
// (the application's event loop reaps it).
bool startDetached(const QString& program, const QString& argument, char* const environment[]);

}  // namespace platform
