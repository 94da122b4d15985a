// The launcher that hands the page request over: what the opener inherits from a
// process that holds descriptors of its own and has signals ignored and blocked,
// and that it never waits for the opener nor keeps it as a child, even when no
// descriptor is free or the children's ends are not reported at all; and the
// request that uses it.
#include "platform/desktop.h"
#include "platform/launcher.h"
#include "platform/opener_environment.h"

#include "support/fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

extern char** environ;

namespace {

// The probe's record as key and value, one a line ("fds 0 1 2", "ignored none").
QMap<QString, QString> readRecord(const QString& path)
{
    QFile file(path);
    QMap<QString, QString> record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            record.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return record;
}

// SIGCHLD set to be ignored, as a parent may leave it: the kernel then reaps each
// child itself, and waiting for one reports that there is none.
class ChildEndsIgnored {
public:
    ChildEndsIgnored() { saved_ = std::signal(SIGCHLD, SIG_IGN); }
    ~ChildEndsIgnored() { std::signal(SIGCHLD, saved_); }
    ChildEndsIgnored(const ChildEndsIgnored&) = delete;
    ChildEndsIgnored& operator=(const ChildEndsIgnored&) = delete;

private:
    void (*saved_)(int) = SIG_DFL;
};

// The parent of a running process, from its /proc entry.
int parentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the name in parentheses, which may hold spaces: the state, then the parent.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

// Takes every free descriptor below a lowered limit, so that the next open fails,
// and gives them back as it goes.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : taken_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

}  // namespace

class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    // As a desktop launcher may leave things: two descriptors open across exec,
    // SIGINT and SIGHUP ignored, SIGUSR2 blocked.
    void initTestCase()
    {
        const int null = ::open("/dev/null", O_RDONLY);
        QVERIFY(null >= 0);
        QCOMPARE(::dup2(null, 7), 7);
        QCOMPARE(::dup2(null, 45), 45);
        ::close(null);
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    }

    // exhausted: no descriptor is left free when the opener is started
    // ignored: SIGCHLD is ignored here, so a child is gone without a wait
    void openerStartsCleanAndDetached_data()
    {
        QTest::addColumn<bool>("exhausted");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("handed over") << false << false;
        QTest::newRow("no descriptor left") << true << false;
        QTest::newRow("SIGCHLD ignored") << false << true;
        QTest::newRow("SIGCHLD ignored, no descriptor left") << true << true;
    }
    void openerStartsCleanAndDetached()
    {
        QFETCH(bool, exhausted);
        QFETCH(bool, ignored);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString recordPath = dir.filePath(QStringLiteral("record"));
        qputenv("VELKOR_OPENER_RECORD", QFile::encodeName(recordPath));
        std::unique_ptr<ChildEndsIgnored> endsIgnored;
        if (ignored)
            endsIgnored = std::make_unique<ChildEndsIgnored>();

        bool started = false;
        {
            std::unique_ptr<DescriptorsExhausted> full;
            if (exhausted)
                full = std::make_unique<DescriptorsExhausted>();
            started = platform::startDetached(QStringLiteral(VELKOR_OPENER_PROBE), QStringLiteral("linger"), environ);
        }
        QVERIFY(started);
        // The opener stays two seconds: a launcher that waited for it returns after it.
        QVERIFY(!QFile::exists(recordPath + QStringLiteral(".ended")));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 10'000);
        const QMap<QString, QString> record = readRecord(recordPath);
        QCOMPARE(record.value(QStringLiteral("fds")), QStringLiteral("0 1 2"));
        QCOMPARE(record.value(QStringLiteral("session")), QStringLiteral("leader"));
        QCOMPARE(record.value(QStringLiteral("blocked")), QStringLiteral("none"));
        QCOMPARE(record.value(QStringLiteral("ignored")), QStringLiteral("none"));

        // Not this process's child, so that nothing here has it to reap, now or
        // once it has ended.
        const QString pid = record.value(QStringLiteral("pid"));
        QVERIFY(parentOf(pid) > 0);
        QVERIFY(parentOf(pid) != int(::getpid()));
        QCOMPARE(::waitpid(pid.toInt(), nullptr, WNOHANG), -1);
        QCOMPARE(errno, ECHILD);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath + QStringLiteral(".ended")), 10'000);
        qunsetenv("VELKOR_OPENER_RECORD");
    }

    // A launcher that cannot be run is not handed over.
    void unrunnableLauncherIsNotHandedOver()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(!platform::startDetached(dir.filePath(QStringLiteral("none")), QStringLiteral("x"), environ));
    }

    // scoped: the request is made inside a platform::Scope
    // opener: an xdg-open is on PATH | handed: the request says it was handed over
    void addressGoesToTheOpenerInsideAScopeOnly_data()
    {
        QTest::addColumn<bool>("scoped");
        QTest::addColumn<bool>("opener");
        QTest::addColumn<bool>("handed");
        QTest::newRow("inside a scope") << true << true << true;
        QTest::newRow("outside any scope") << false << true << false;
        QTest::newRow("no opener installed") << true << false << false;
    }
    void addressGoesToTheOpenerInsideAScopeOnly()
    {
        QFETCH(bool, scoped);
        QFETCH(bool, opener);
        QFETCH(bool, handed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (opener)
            QVERIFY(QFile::link(QStringLiteral(VELKOR_OPENER_PROBE), dir.filePath(QStringLiteral("xdg-open"))));
        const QString recordPath = dir.filePath(QStringLiteral("record"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()));
        qputenv("VELKOR_OPENER_RECORD", QFile::encodeName(recordPath));
        platform::testing::openAddress.set({});  // the real request, for once
        bool answer = false;
        {
            std::optional<platform::Scope> scope;
            if (scoped)
                scope.emplace();
            answer = platform::openAddress("http://example.test/a b?c=d&e", nullptr);
        }
        fixtures::catchPageRequests();
        qputenv("PATH", path);

        QCOMPARE(answer, handed);
        if (handed) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 10'000);
            QCOMPARE(readRecord(recordPath).value(QStringLiteral("argument")), QStringLiteral("http://example.test/a b?c=d&e"));
        }
        qunsetenv("VELKOR_OPENER_RECORD");
    }

    // given: the session bus address the program was given ("unset" for none)
    // exception: the bus check found none given and none running for the display
    // opener: the address the opener is started with
    // The program's own setting for its toolkit, made once it has started, never reaches the opener.
    void openerGetsTheEnvironmentTheProgramWasGiven_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("exception");
        QTest::addColumn<QString>("opener");
        QTest::newRow("a bus given") << "unix:path=/given/bus" << false << "unix:path=/given/bus";
        QTest::newRow("none given, one runs for the display") << "unset" << false << "unset";
        QTest::newRow("none given and none running") << "unset" << true << "disabled:";
        QTest::newRow("given empty") << "" << false << "";
    }
    void openerGetsTheEnvironmentTheProgramWasGiven()
    {
        QFETCH(QString, given);
        QFETCH(bool, exception);
        QFETCH(QString, opener);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::link(QStringLiteral(VELKOR_OPENER_PROBE), dir.filePath(QStringLiteral("xdg-open"))));
        const QString recordPath = dir.filePath(QStringLiteral("record"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()));
        qputenv("VELKOR_OPENER_RECORD", QFile::encodeName(recordPath));
        if (given == QStringLiteral("unset"))
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", given.toUtf8());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");

        platform::testing::openAddress.set({});
        bool handed = false;
        {
            const platform::Scope scope;
            // What the program sets for its toolkit, as a hung bus makes it.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
            qputenv("NO_AT_BRIDGE", "1");
            platform::keepOpenerFromStartingABus(exception);
            handed = platform::openAddress("http://example.test/", nullptr);
        }
        fixtures::catchPageRequests();
        qputenv("PATH", path);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");
        QVERIFY(handed);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 10'000);
        const QMap<QString, QString> record = readRecord(recordPath);
        QCOMPARE(record.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), opener);
        QCOMPARE(record.value(QStringLiteral("NO_AT_BRIDGE")), QStringLiteral("unset"));
        qunsetenv("VELKOR_OPENER_RECORD");
    }

    // The launcher stands in for what QProcess does from Qt 6.6 on; it can go once
    // every toolkit this project builds with has those parameters.
    void oldestToolkitLacksUnixProcessParameters()
    {
        const QVersionNumber oldest = QVersionNumber::fromString(QStringLiteral(VELKOR_QT_MINIMUM));
        QVERIFY2(oldest < QVersionNumber(6, 6),
            "every Qt accepted has QProcess::setUnixProcessParameters: start the opener with it");
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
