// A window's title as a manager that reads only WM_NAME gets it, on a private X
// server under the C locale, where the toolkit's own conversion goes by the
// locale: the name's type, and what the manager decodes from it.
#include "platform/window_title.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QVersionNumber>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>

#include <QtGui/qguiapplication_platform.h>

namespace {

struct Name {
    QString type;
    QString text;
};

Name wmName(const QWidget& window)
{
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XTextProperty property{};
    if (!XGetWMName(display, Window(window.winId()), &property))
        return {QStringLiteral("none"), {}};
    char* type = XGetAtomName(display, property.encoding);
    Name name{QString::fromLatin1(type), {}};
    XFree(type);
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success && count == 1)
        name.text = QString::fromUtf8(list[0]);
    if (list)
        XFreeStringList(list);
    XFree(property.value);
    return name;
}

}  // namespace

class WindowTitle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the toolkit's X11 platform");
        // Qt 6.8 switches the C locale to C.UTF-8 as it starts; Qt 6.4 keeps it.
        const QByteArray locale(setlocale(LC_CTYPE, nullptr));
        QVERIFY2(locale == "C" || (QLibraryInfo::version() >= QVersionNumber(6, 8) && locale == "C.UTF-8"), locale);
    }

    void wmNameKeepsTheTitle_data()
    {
        // the title before the native window exists | after the show: a new title, the modified mark | WM_NAME's type and text
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("retitle");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("Chinese, from the show")      << "VelkorVIP版"    << ""        << false << "COMPOUND_TEXT" << "VelkorVIP版";
        QTest::newRow("ASCII stays a STRING")        << "Velkor"         << ""        << false << "STRING"        << "Velkor";
        QTest::newRow("Latin-1 a STRING of Latin-1") << "Velkor café"    << ""        << false << "STRING"        << "Velkor café";
        QTest::newRow("a new title after the show")  << "Velkor"         << "高级设置" << false << "COMPOUND_TEXT" << "高级设置";
        QTest::newRow("the modified mark")           << "VelkorVIP版[*]" << ""        << true  << "COMPOUND_TEXT" << "VelkorVIP版*";
        // clang-format on
    }

    void wmNameKeepsTheTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, retitle);
        QFETCH(bool, modified);
        QWidget window;
        window.setWindowTitle(title);
        platform::keepTitleReadable(window);
        window.winId();  // created before the show, as the program's window is
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!retitle.isEmpty())
            window.setWindowTitle(retitle);
        if (modified)
            window.setWindowModified(true);
        const Name name = wmName(window);
        QTEST(name.type, "type");
        QTEST(name.text, "name");
    }
};

QTEST_MAIN(WindowTitle)
#include "tst_window_title.moc"
