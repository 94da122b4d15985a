#include "toolkit.h"

#include "failure.h"
#include "identity.h"
#include "platform/desktop.h"

#include <QSessionManager>

#include <cstdlib>

namespace app {
namespace {

// As long as GTK lets a caret blink after the last input.
constexpr std::chrono::seconds kCaretBlinksFor(10);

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

void failStartOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg)
        return previousHandler(type, context, message);
    platform::writeErrorToConsole(kLoadFailureCaption, kLoadFailureText);
    std::_Exit(kLoadFailureExitCode);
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

Toolkit::Toolkit()
    : argv_{programName, nullptr, nullptr, nullptr}
    , argc_(preferX11(argv_))
    , application_(argc_, argv_)
    , caretRest_(kCaretBlinksFor)
{
    guard_.end();
    QCoreApplication::setApplicationName(QString::fromUtf8(identity::kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(identity::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(identity::kAppId));
    // Both requests come before the toolkit tells the session manager the hint.
    QObject::connect(&application_, &QGuiApplication::commitDataRequest, &neverRestart);
    QObject::connect(&application_, &QGuiApplication::saveStateRequest, &neverRestart);
}

int Toolkit::run()
{
    return QApplication::exec();
}

}  // namespace app
