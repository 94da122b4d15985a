#include "launcher.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

// Workaround(Qt 6.4.2): QProcess before Qt 6.6 has no UnixProcessParameters, so a child it starts keeps this process's open descriptors, ignored signals and blocked mask, and hands them on to the browser.
// Around: QProcess::startDetached
// Stale: tests/tst_launcher.cpp "oldestToolkitLacksUnixProcessParameters" fails when it is no longer needed; "handed over" when it stops working
bool startDetached(const QString& program, const QString& argument, char* const environment[])
{
    QByteArray path = program.toLocal8Bit();
    QByteArray arg = argument.toLocal8Bit();
    char* argv[] = {path.data(), arg.data(), nullptr};

    // A session of its own, every signal at its default and none blocked, and
    // only the standard streams: the launcher starts as if from a terminal,
    // whatever this process has set or been given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // glibc 2.34 and later (Debian 12 has 2.36) close the range in the child in one call.
    bool started = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;

    // Started by a child that ends as soon as the launcher runs, the launcher is
    // the system's to reap (or the session's reaper's), as a detached process is:
    // nothing here waits for it, and no descriptor is held to hear its end, at
    // a descriptor limit where the toolkit needs every one.
    const pid_t middle = started ? ::fork() : -1;
    if (middle == 0) {
        pid_t launcher = 0;
        _exit(posix_spawn(&launcher, path.constData(), &actions, &attributes, argv, environment) == 0 ? 0 : 1);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (middle < 0)
        return false;
    int status = 0;
    pid_t ended;
    do
        ended = ::waitpid(middle, &status, 0);
    while (ended < 0 && errno == EINTR);
    // Where SIGCHLD is ignored the kernel has reaped the middle child itself
    // (ECHILD), and what it said is lost: the launcher was handed over as far as is known.
    return ended < 0 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
