// The bus check against buses of the test's own that answer well, oddly, slowly
// or never: what it says of each, and that it says it within its bound.
#include "platform/bus_check.h"

#include "support/fake_bus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using fakes::Answer;
using fakes::FakeBusSettings;
using fakes::Handshake;

// The test tables hold row values as QVariant, which needs their types known to the metatype
// system; QList<FakeBusSettings> as a column rests on its element type being known.
Q_DECLARE_METATYPE(FakeBusSettings)
Q_DECLARE_METATYPE(platform::BusVerdict::Kind)

namespace {

constexpr std::chrono::milliseconds kBound(200);
// Room for a loaded machine or a sanitizer build past the bound; a check that
// reads a flood to its end, or follows a bus where it cannot, overruns it by far more.
constexpr qint64 kSlackMs = 250;

// By default no launcher and accessibility off, so the check has only the session bus to ask. The
// two flags decide how far along the chain a row leads it.
FakeBusSettings healthy(bool launcherThere = false, bool enabled = false)
{
    FakeBusSettings settings;
    settings.launcherThere = launcherThere;
    settings.enabled = enabled;
    return settings;
}

FakeBusSettings handshake(Handshake how, FakeBusSettings::Transport transport = FakeBusSettings::Unix)
{
    FakeBusSettings settings;
    settings.handshake = how;
    settings.transport = transport;
    return settings;
}

// Changes the answer to one method call and leaves the others alone. launcherThere and enabled
// must still lead the check as far as that call: the row with a flooding GetAddress sets both.
FakeBusSettings answering(const char* member, Answer how, bool launcherThere = false, bool enabled = false)
{
    FakeBusSettings settings = healthy(launcherThere, enabled);
    settings.answers[member] = how;
    return settings;
}

// Takes a copy, so it can wrap any of the helpers above within a row, as in
// bigEndian(healthy(true, true)).
FakeBusSettings bigEndian(FakeBusSettings settings)
{
    settings.bigEndian = true;
    return settings;
}

// {0}, {1}...: the address of that bus of the row.
std::string filled(QString text, const std::vector<std::unique_ptr<fakes::FakeBus>>& buses)
{
    // A bus has its address only once it runs, so rows carry placeholders. With one bus,
    // "unix:path=/nonexistent/bus;{0}" keeps its first entry and gets the address of bus 0 as its
    // second. With no buses the text comes back unchanged.
    for (std::size_t i = 0; i < buses.size(); ++i)
        text.replace(QStringLiteral("{%1}").arg(i), QString::fromStdString(buses[i]->address()));
    return text.toStdString();
}

}  // namespace

// Each test is paired with a _data function whose rows it runs through one by one. The class keeps
// no state: buses and folders are locals of the test function, so rows cannot affect each other.
class TestBusCheck : public QObject {
    Q_OBJECT

private slots:
    // buses: the row's buses, {0} the first; bus 0 names bus 1 as the accessibility bus
    // session, accessibility: the session bus's address and AT_SPI_BUS_ADDRESS, none where empty
    // alwaysOn: QT_LINUX_ACCESSIBILITY_ALWAYS_ON | kind, silent: what the check says
    void verdictWithinTheBound_data()
    {
        QTest::addColumn<QList<FakeBusSettings>>("buses");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("accessibility");
        QTest::addColumn<bool>("alwaysOn");
        QTest::addColumn<platform::BusVerdict::Kind>("kind");
        QTest::addColumn<QString>("silent");
        using K = platform::BusVerdict::Kind;
        const QString session = QStringLiteral("the session bus");
        const QString launcher = QStringLiteral("the accessibility bus launcher (org.a11y.Bus)");
        // The path is 5 + 120 = 125 characters, more than the 108 bytes a Unix socket address
        // holds on Linux. That entry cannot be connected to, and the verdict must come from the
        // one after it.
        const QString tooLong = QStringLiteral("unix:path=/tmp/%1;{0}").arg(QString(120, QLatin1Char('x')));

        QTest::newRow("healthy session bus, no launcher") << QList {healthy()} << "{0}" << "" << false << K::Answers << "";
        // Answers alone would not show that bus 1 was asked. The row with the accessibility bus
        // silent does: it has the same bus 0, and its verdict depends on bus 1.
        QTest::newRow("healthy whole chain") << QList {healthy(true, true), healthy()} << "{0}" << "" << false
                                             << K::Answers << "";
        // Accessibility is off on the bus here, and alwaysOn stands in for it. The wrong serial
        // and signal first rows rely on the same pairing to get to bus 1.
        QTest::newRow("healthy whole chain, always on")
            << QList {healthy(true, false), healthy()} << "{0}" << "" << true << K::Answers << "";
        QTest::newRow("launcher there, accessibility off") << QList {healthy(true, false)} << "{0}" << "" << false
                                                           << K::Answers << "";
        QTest::newRow("no session bus") << QList<FakeBusSettings> {} << "" << "" << false << K::NoSessionBus << "";
        // A healthy accessibility bus does not make up for the missing session bus. A silent one
        // is still reported, as the tcp: AT_SPI_BUS_ADDRESS row below shows, so a hang outranks
        // NoSessionBus.
        QTest::newRow("no session bus, healthy AT_SPI_BUS_ADDRESS")
            << QList {healthy()} << "" << "{0}" << false << K::NoSessionBus << "";

        QTest::newRow("silent from the connection") << QList {handshake(Handshake::Silent)} << "{0}" << "" << false
                                                    << K::Hangs << session;
        QTest::newRow("REJECTED once, then silent")
            << QList {handshake(Handshake::RejectedThenSilent)} << "{0}" << "" << false << K::Hangs << session;
        QTest::newRow("OK and 64 bytes of garbage, then silent")
            << QList {handshake(Handshake::GarbageAfterOk)} << "{0}" << "" << false << K::Hangs << session;
        QTest::newRow("silent after NEGOTIATE_UNIX_FD")
            << QList {handshake(Handshake::SilentAfterNegotiate)} << "{0}" << "" << false << K::Hangs << session;
        // Hello is the first call a client makes after BEGIN, so silence there leaves the
        // handshake complete and tests the wait for a reply instead.
        QTest::newRow("silent after BEGIN") << QList {answering("Hello", Answer::Silent)} << "{0}" << "" << false
                                            << K::Hangs << session;
        QTest::newRow("tcp: session bus, silent")
            << QList {handshake(Handshake::Silent, FakeBusSettings::Tcp)} << "{0}" << "" << false << K::Hangs << session;
        QTest::newRow("nonce-tcp: session bus, silent")
            << QList {handshake(Handshake::Silent, FakeBusSettings::NonceTcp)} << "{0}" << "" << false << K::Hangs
            << session;
        QTest::newRow("tcp: AT_SPI_BUS_ADDRESS, silent")
            << QList {handshake(Handshake::Silent, FakeBusSettings::Tcp)} << "" << "{0}" << false << K::Hangs
            << "the accessibility bus that AT_SPI_BUS_ADDRESS names";
        QTest::newRow("a socket name too long, then a silent entry")
            << QList {handshake(Handshake::Silent)} << tooLong << "" << false << K::Hangs << session;
        QTest::newRow("a refused tcp:, then a silent entry")
            << QList {handshake(Handshake::Silent)} << "tcp:host=127.0.0.1,port=1;{0}" << "" << false << K::Hangs
            << session;
        QTest::newRow("a missing socket, then a healthy entry")
            << QList {healthy()} << "unix:path=/nonexistent/bus;{0}" << "" << false << K::Answers << "";
        // Bytes keep coming, so a time limit on each read would never run out; only a limit on the
        // whole check ends this.
        QTest::newRow("a flood of signals that never holds the reply")
            << QList {answering("Hello", Answer::Flood)} << "{0}" << "" << false << K::Hangs << session;
        // The same bus 0 has answered Hello by now, so the verdict must name the launcher and not
        // the session bus: blame follows the call left waiting.
        QTest::newRow("the launcher silent") << QList {answering("Get", Answer::Silent, true)} << "{0}" << "" << false
                                             << K::Hangs << launcher;
        QTest::newRow("the launcher floods")
            << QList {answering("GetAddress", Answer::Flood, true, true)} << "{0}" << "" << false << K::Hangs
            << launcher;
        QTest::newRow("the accessibility bus silent")
            << QList {healthy(true, true), handshake(Handshake::Silent)} << "{0}" << "" << false << K::Hangs
            << "the accessibility bus";
        QTest::newRow("the accessibility bus on tcp:, silent")
            << QList {healthy(true, true), handshake(Handshake::Silent, FakeBusSettings::Tcp)} << "{0}" << "" << false
            << K::Hangs << "the accessibility bus";

        QTest::newRow("a reply split in two") << QList {answering("Hello", Answer::Split, true, true), healthy()}
                                              << "{0}" << "" << false << K::Answers << "";
        // The silent bus 1 is the probe: the verdict can name it only if the check got past
        // NameHasOwner. A healthy bus 1 would give Answers whether or not the check went on.
        QTest::newRow("a wrong serial, then the right one")
            << QList {answering("NameHasOwner", Answer::WrongSerialFirst, true), handshake(Handshake::Silent)}
            << "{0}" << "" << true << K::Hangs << "the accessibility bus";
        QTest::newRow("a signal first") << QList {answering("NameHasOwner", Answer::SignalFirst, true),
                                             handshake(Handshake::Silent)}
                                        << "{0}" << "" << true << K::Hangs << "the accessibility bus";
        QTest::newRow("big-endian replies, healthy")
            << QList {bigEndian(healthy(true, true)), bigEndian(healthy())} << "{0}" << "" << false << K::Answers << "";
        // The address of bus 1 reaches the check in a big-endian reply, so naming the
        // accessibility bus shows that the reply was read in its own byte order.
        QTest::newRow("big-endian replies, the accessibility bus silent")
            << QList {bigEndian(healthy(true, true)), handshake(Handshake::Silent)} << "{0}" << "" << false << K::Hangs
            << "the accessibility bus";
        // Adding a header size to such a length wraps in 32 bits. The row expects the check
        // neither to wait for that body nor to call the bus silent.
        QTest::newRow("a body length near 2^32") << QList {answering("Hello", Answer::HugeLength)} << "{0}" << ""
                                                 << false << K::Answers << "";
        // Only silence counts as a hang. An error, or a connection closed halfway as in the last
        // row, ends the wait and gives Answers.
        QTest::newRow("an error reply to Hello")
            << QList {answering("Hello", Answer::Error)} << "{0}" << "" << false << K::Answers << "";
        QTest::newRow("an error reply to GetAddress")
            << QList {answering("GetAddress", Answer::Error, true, true)} << "{0}" << "" << false << K::Answers << "";
        QTest::newRow("closed in the middle of a reply")
            << QList {answering("Hello", Answer::CloseMidMessage)} << "{0}" << "" << false << K::Answers << "";
    }
    void verdictWithinTheBound()
    {
        QFETCH(QList<FakeBusSettings>, buses);
        QFETCH(QString, session);
        QFETCH(QString, accessibility);
        QFETCH(bool, alwaysOn);
        QFETCH(platform::BusVerdict::Kind, kind);
        QFETCH(QString, silent);
        std::vector<std::unique_ptr<fakes::FakeBus>> running;
        // Started in row order, since {0} and {1} are indexes into this vector, which keeps the
        // buses alive until the check is over.
        for (const FakeBusSettings& settings : buses)
            running.push_back(std::make_unique<fakes::FakeBus>(settings));
        // Must come before the check, which learns the address of bus 1 from bus 0. Rows with a
        // single bus give it none to name.
        if (running.size() > 1)
            running[0]->setAccessibilityAddress(running[1]->address());

        // Started after the buses, so their start-up does not count against the bound.
        QElapsedTimer clock;
        clock.start();
        const platform::BusVerdict verdict = platform::testing::checkSessionSide(
            filled(session, running), filled(accessibility, running), alwaysOn, kBound);
        const qint64 took = clock.elapsed();
        // Logged before the comparisons, as a failed QCOMPARE leaves the function and the time
        // would go unreported.
        qInfo("%lld ms", static_cast<long long>(took));
        QCOMPARE(verdict.kind, kind);
        QCOMPARE(QString::fromStdString(verdict.silent), silent);
        // The limit is 200 + 250 = 450 ms: 449 passes, 450 fails.
        QVERIFY2(took < kBound.count() + kSlackMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    }

    // Addresses that start a program are left to the toolkit unopened: the
    // check runs nothing.
    void programAddressesAreNotOpened_data()
    {
        QTest::addColumn<QString>("address");
        // If opened, this would run touch on the file {ran} stands for, leaving a trace the test
        // can look for. The %20 is a space, escaped as D-Bus addresses require.
        QTest::newRow("unixexec:") << "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20{ran}";
        QTest::newRow("autolaunch:") << "autolaunch:";
        // Falling through from an entry that fails must not lead to running the next one.
        QTest::newRow("a missing socket, then unixexec:")
            << "unix:path=/nonexistent/bus;unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20{ran}";
    }
    void programAddressesAreNotOpened()
    {
        QFETCH(QString, address);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ran = dir.filePath(QStringLiteral("ran"));
        // The folder is new for each row, so a file found there can only come from this row's
        // address.
        address.replace(QStringLiteral("{ran}"), ran);
        const platform::BusVerdict verdict
            = platform::testing::checkSessionSide(address.toStdString(), {}, false, kBound);
        // Answers here means that nothing was found to hang, not that a bus replied.
        QCOMPARE(verdict.kind, platform::BusVerdict::Answers);
        QVERIFY(!QFile::exists(ran));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestBusCheck)
#include "tst_bus_check.moc"
