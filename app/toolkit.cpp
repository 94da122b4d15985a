#include "toolkit.h"

#include "failure.h"
#include "identity.h"
#include "platform/desktop.h"

#include <cstdlib>

namespace app {
namespace {

char programName[] = "velkor";
QtMessageHandler previousHandler = nullptr;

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

Toolkit::Toolkit() : argv_{programName, nullptr}, application_(argc_, argv_)
{
    guard_.end();
    QCoreApplication::setApplicationName(QString::fromUtf8(identity::kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(identity::kVersion));
}

int Toolkit::run()
{
    return QApplication::exec();
}

}  // namespace app
