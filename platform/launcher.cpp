#include "launcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr int kFirstPollMs = 20;
constexpr int kLastPollMs = 5000;

// Reaps one child once it has ended, never waiting for it: by its pidfd, which
// turns readable when the child ends, or where there is none by asking now and
// then, less often the longer the child runs.
class ChildReaper final : public QObject {
public:
    ChildReaper(pid_t pid, int pidfd)
        : QObject(QCoreApplication::instance())
        , pid_(pid)
        , pidfd_(pidfd)
    {
        if (pidfd_ >= 0) {
            notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { reap(); });
        } else if (!reap()) {
            timer_ = startTimer(interval_);
        }
    }
    ~ChildReaper() override
    {
        // The notifier goes before the descriptor it watches, which may then be reused.
        delete notifier_;
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        if (reap())
            return;
        killTimer(timer_);
        interval_ = std::min(interval_ * 2, kLastPollMs);
        timer_ = startTimer(interval_);
    }

private:
    // True once the child is gone, and then the reaper goes too.
    bool reap()
    {
        pid_t result;
        do
            result = ::waitpid(pid_, nullptr, WNOHANG);
        while (result < 0 && errno == EINTR);
        if (result == 0)
            return false;
        // Also when there is no such child (ECHILD): where SIGCHLD is ignored, the
        // kernel has reaped it already.
        if (notifier_)
            notifier_->setEnabled(false);
        if (timer_)
            killTimer(std::exchange(timer_, 0));
        deleteLater();
        return true;
    }

    pid_t pid_;
    int pidfd_;
    QSocketNotifier* notifier_ = nullptr;
    int timer_ = 0;
    int interval_ = kFirstPollMs;
};

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

// Workaround(Qt 6.4.2): QProcess before Qt 6.6 has no UnixProcessParameters, so a child it starts keeps this process's open descriptors, ignored signals and blocked mask, and hands them on to the browser.
// Around: QProcess::startDetached
// Stale: tests/tst_launcher.cpp "oldestToolkitLacksUnixProcessParameters" fails when it is no longer needed; "reaped by its pidfd" when it stops working
bool startDetached(const QString& program, const QString& argument, char* const environment[])
{
    // The child is reaped from the event loop, so there must be one.
    if (!QCoreApplication::instance())
        return false;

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
    pid_t pid = 0;
    // glibc 2.34 and later (Debian 12 has 2.36) close the range in the child in one call.
    const bool started = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
        && posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environment) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;

    new ChildReaper(pid, pidfdOpen(pid));
    return true;
}

}  // namespace platform
