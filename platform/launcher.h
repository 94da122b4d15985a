#pragma once

#include <QString>

namespace platform {

// Starts program with one argument, in a session of its own, and returns once
// it has been handed over: never waits for it, and leaves no zombie behind.
bool startDetached(const QString& program, const QString& argument);

}  // namespace platform
