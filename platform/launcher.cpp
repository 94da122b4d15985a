#include "launcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(Q_OS_LINUX) && defined(POSIX_SPAWN_SETSID) && defined(SYS_pidfd_open)
namespace {

// Reaps one child as soon as it ends: the event loop watches the child's pidfd,
// which becomes readable then and only then, so nothing wakes while it runs.
class ChildReaper final : public QObject {
public:
    ChildReaper(pid_t pid, int pidfd)
        : QObject(QCoreApplication::instance())
        , pid_(pid)
        , pidfd_(pidfd)
    {
        auto* ended = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
        connect(ended, &QSocketNotifier::activated, this, [this] {
            ::waitpid(pid_, nullptr, WNOHANG);
            deleteLater();
        });
    }
    ~ChildReaper() override { ::close(pidfd_); }

private:
    pid_t pid_;
    int pidfd_;
};

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

bool startDetached(const QString& program, const QString& argument)
{
    // Without pidfds (kernels before 5.3) a spawned child could not be reaped
    // without a wait; the toolkit's double fork needs none.
    static const bool pidfds = [] {
        const int self = pidfdOpen(::getpid());
        if (self >= 0)
            ::close(self);
        return self >= 0;
    }();
    if (!pidfds || !QCoreApplication::instance())
        return QProcess::startDetached(program, {argument});

    QByteArray path = program.toLocal8Bit();
    QByteArray arg = argument.toLocal8Bit();
    char* argv[] = {path.data(), arg.data(), nullptr};

    // A session of its own, every signal at its default and none blocked: the
    // launcher starts as if from a terminal, whatever this process has set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        return false;

    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        ::waitpid(pid, nullptr, 0);  // not reachable once pidfds work; never leave a zombie
        return false;
    }
    new ChildReaper(pid, pidfd);
    return true;
}

#else

bool startDetached(const QString& program, const QString& argument)
{
    return QProcess::startDetached(program, {argument});
}

#endif

}  // namespace platform
