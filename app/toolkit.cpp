#include "toolkit.h"

#include "failure.h"
#include "identity.h"
#include "platform/desktop.h"

#include <QSessionManager>

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// As long as GTK lets a caret blink after the last input.
constexpr std::chrono::seconds kCaretBlinksFor(10);
// How long the buses have, in all, to answer what the accessibility bridge will
// ask; a healthy desktop answers in a few milliseconds.
constexpr std::chrono::milliseconds kBusesAnswerWithin(250);
// How long the display has to answer the connection's set-up: well above a slow
// link's handshake, or a server busy under another client's grab.
constexpr std::chrono::seconds kDisplayAnswersWithin(10);

char programName[] = "velkor";
char platformOption[] = "-platform";
char x11Platform[] = "xcb";
QtMessageHandler previousHandler = nullptr;

// The program keeps nothing between runs and the user starts it: a desktop that
// restores sessions is not to start it again at the next login.
void neverRestart(QSessionManager& manager)
{
    manager.setRestartHint(QSessionManager::RestartNever);
}

// Workaround(Qt 6.4.2): a thread the toolkit cannot create (a limit on processes or on address space) is only warned of, and the toolkit then waits with no bound for it to run (the bus connections' manager, started by the accessibility bridge); so during the start that warning is a failed start.
// Around: QThread::start, QDBusConnectionManager
// Stale: tests/e2e/test_limits.sh "plain Qt with no thread to be had hangs" fails when it is no longer needed; "no thread to be had, ulimit -u" when it stops working
bool threadNotCreated(const QString& message)
{
    return message.startsWith(QLatin1String("QThread::start: Thread creation error"));
}

void failStartOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg && !threadNotCreated(message))
        return previousHandler(type, context, message);
    failStart();
}

// A display that takes the connection and never answers is no display to start on.
[[noreturn]] void failSilentDisplay(const std::string& display)
{
    std::fprintf(stderr, "%s: the display %s did not answer within %lld s\n", programName, display.c_str(),
        static_cast<long long>(kDisplayAnswersWithin.count()));
    failStart();
}

// A desktop whose bus hangs still gets its window, without accessibility for this run.
void reportHungBus(const platform::BusVerdict& verdict)
{
    if (verdict.kind == platform::BusVerdict::Hangs)
        std::fprintf(stderr, "%s: %s did not answer within %lld ms; accessibility is off for this run\n", programName,
            verdict.silent.c_str(), static_cast<long long>(kBusesAnswerWithin.count()));
}

}  // namespace

Toolkit::StartGuard::StartGuard()
{
    previousHandler = qInstallMessageHandler(&failStartOnFatal);
}

void Toolkit::StartGuard::end()
{
    qInstallMessageHandler(previousHandler);
}

// On a Wayland desktop a window cannot place itself, so X11 (XWayland) is
// preferred where it is there, unless the user has chosen a platform.
int Toolkit::preferX11(char** argv)
{
    const bool choose = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!choose)
        return 1;
    argv[1] = platformOption;
    argv[2] = x11Platform;
    return 3;
}

// The X11 plugin, chosen by preferX11 or by the user, or the toolkit's default
// where only an X display is there.
bool Toolkit::startsOnX11(int argc)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (argc > 1 || chosen.startsWith("xcb"))
        return true;
    return chosen.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

Toolkit::Toolkit()
    : argv_{programName, nullptr, nullptr, nullptr}
    , argc_(preferX11(argv_))
    , buses_(kBusesAnswerWithin, kDisplayAnswersWithin, startsOnX11(argc_), &failSilentDisplay)
    , application_(argc_, argv_)
    , caretRest_(kCaretBlinksFor)
{
    reportHungBus(buses_.verdict());
    QCoreApplication::setApplicationName(QString::fromUtf8(identity::kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(identity::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(identity::kAppId));
    // Both requests come before the toolkit tells the session manager the hint.
    QObject::connect(&application_, &QGuiApplication::commitDataRequest, &neverRestart);
    QObject::connect(&application_, &QGuiApplication::saveStateRequest, &neverRestart);
}

int Toolkit::run()
{
    guard_.end();  // the window is built: the start is over
    return QApplication::exec();
}

}  // namespace app
