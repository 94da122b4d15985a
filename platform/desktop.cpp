#include "desktop.h"

#include "launcher.h"
#include "opener_environment.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QStringView>
#include <QWindow>

#include <cstdio>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

thread_local int scopeDepth = 0;  // the Scopes alive on this thread

// What the program was given, as the outermost Scope found it.
std::vector<std::string> givenEnvironment;
bool openerStartsNoBus = false;
constexpr std::string_view kSessionBusEntry = "DBUS_SESSION_BUS_ADDRESS=";

// The toolkit breaks lines on LF alone; a stray CR would show as a glyph.
QString toDisplayText(std::u16string_view text)
{
    QString display = QStringView(text).toString();
    display.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return display;
}

}  // namespace

Scope::Scope()
{
    if (scopeDepth++ > 0)
        return;
    givenEnvironment.clear();
    for (char** entry = environ; entry && *entry; ++entry)
        givenEnvironment.emplace_back(*entry);
    openerStartsNoBus = false;
}

Scope::~Scope()
{
    --scopeDepth;
}

WindowRef findTopLevelWindow(std::u16string_view title)
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->title() == QStringView(title))
            return window;
    return nullptr;
}

bool openAddress(std::string_view address, WindowRef owner)
{
    if (const auto& standIn = testing::openAddress.standIn())
        return standIn(address, owner);
    if (scopeDepth == 0)
        return false;
    const QString url = QString::fromUtf8(address.data(), qsizetype(address.size()));
    // xdg-open knows no owner window. It is started detached, so that a launcher
    // that never returns cannot hold the window back.
    Q_UNUSED(owner);
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty())
        return false;
    const std::vector<std::string> environment = openerEnvironment();
    std::vector<char*> entries;
    for (const std::string& entry : environment)
        entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    return startDetached(launcher, url, entries.data());
}

void keepOpenerFromStartingABus(bool keep)
{
    openerStartsNoBus = keep;
}

std::vector<std::string> openerEnvironment()
{
    std::vector<std::string> environment = givenEnvironment;
    if (openerStartsNoBus) {
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with(kSessionBusEntry); });
        // An address type libdbus does not know: the opener's D-Bus clients fail at once, and start nothing.
        environment.push_back(std::string(kSessionBusEntry) + "disabled:");
    }
    return environment;
}

void showErrorBox(std::u16string_view caption, std::u16string_view text)
{
    if (const auto& standIn = testing::errorBox.standIn())
        return standIn(caption, text);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return writeErrorToConsole(caption, text);
    QMessageBox box(QMessageBox::Critical, QStringView(caption).toString(), toDisplayText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void writeErrorToConsole(std::u16string_view caption, std::u16string_view text)
{
    const QByteArray report
        = (QStringView(caption).toString() + QLatin1String(": ") + toDisplayText(text)).toLocal8Bit();
    std::fwrite(report.constData(), 1, std::size_t(report.size()), stderr);
    std::fflush(stderr);
}
}  // namespace platform
