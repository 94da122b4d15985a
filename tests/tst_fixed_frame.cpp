// The main window's outer frame on a desktop of two screens at different scales:
// fitted on the primary one, corrected once when the desktop states another
// frame, and brought back when the desktop maximises or resizes it.
//
// The screens, in device pixels: "a", the primary, 1920 x 1080 at x 1000, scale
// 2; "b", 1000 x 800 at the origin, scale 1. The offscreen platform gives every
// framed window a frame of 2 device pixels on each side.
#include "platform/window_frame.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>

namespace {

// The outer rectangle in device pixels: the screen's origin stays, what lies
// beyond it is scaled.
QRect deviceFrame(const QWidget& window)
{
    const QScreen* screen = window.windowHandle()->screen();
    const qreal scale = screen->devicePixelRatio();
    const QRect frame = window.frameGeometry();
    const QPoint origin = screen->geometry().topLeft();
    return {origin + (frame.topLeft() - origin) * scale, frame.size() * scale};
}

// Where the window's client area was fitted, in the primary screen's own pixels:
// the outer 261 x 198 centred at (1349, 171), less a frame of one on each side.
const QRect kFitted(1350, 172, 259, 196);

std::unique_ptr<QWidget> shownMainWindow()
{
    auto window = ui::loadWindow(ui::kMainWindowId);
    if (window && !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

}  // namespace

using Frames = QList<QList<double>>;  // left, right, top, bottom

class TestFixedFrame : public QObject {
    Q_OBJECT

private slots:
    void screensAreAsConfigured()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("a"));
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    }

    void outerFrameIsTheTableSizeAtThePrimaryScreensScale()
    {
        const auto window = shownMainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowHandle()->screen(), QGuiApplication::primaryScreen());
        // 261 x 198 at scale 2, centred on the primary screen as the toolkit centres it.
        QCOMPARE(deviceFrame(*window), QRect(1000 + 698, 342, 522, 396));
        QCOMPARE(window->geometry(), kFitted);
    }

    // frames: each frame the desktop states, in turn | client: where the window ends up
    void frameStatedAfterTheShowIsFittedOnce_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<QRect>("client");
        // clang-format off
        QTest::newRow("the frame assumed")       << Frames{{1, 1, 1, 1}}                 << kFitted;
        QTest::newRow("a taller title bar")      << Frames{{1, 1, 20, 1}}                << QRect(1350, 191, 259, 177);
        QTest::newRow("a second frame later")    << Frames{{1, 1, 20, 1}, {5, 5, 5, 5}}  << QRect(1350, 191, 259, 177);
        QTest::newRow("half pixels round")       << Frames{{0.5, 0.5, 10.5, 0.5}}        << QRect(1350, 182, 260, 187);
        QTest::newRow("no frame at all")         << Frames{{0, 0, 0, 0}}                 << QRect(1349, 171, 261, 198);
        // clang-format on
    }
    void frameStatedAfterTheShowIsFittedOnce()
    {
        QFETCH(Frames, frames);
        QFETCH(QRect, client);
        const auto window = shownMainWindow();
        QVERIFY(window);
        for (const QList<double>& f : frames)
            platform::testing::stateFrame(*window, {f[0], f[1], f[2], f[3]});
        QTRY_COMPARE(window->geometry(), client);
        QCOMPARE(window->minimumSize(), client.size());
        QCOMPARE(window->maximumSize(), client.size());
        QTest::qWait(50);  // nothing moves it afterwards
        QCOMPARE(window->geometry(), client);
    }

    // states: the window state the desktop gives it | size: the size it gives it, if any
    void windowGoesBackFromWhatTheDesktopDoesAnyway_data()
    {
        QTest::addColumn<Qt::WindowStates>("states");
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("maximised")          << Qt::WindowStates(Qt::WindowMaximized)  << QSize();
        QTest::newRow("full screen")        << Qt::WindowStates(Qt::WindowFullScreen) << QSize();
        QTest::newRow("resized")            << Qt::WindowStates(Qt::WindowNoState)    << QSize(500, 400);
        QTest::newRow("resized smaller")    << Qt::WindowStates(Qt::WindowNoState)    << QSize(100, 80);
        // clang-format on
    }
    void windowGoesBackFromWhatTheDesktopDoesAnyway()
    {
        QFETCH(Qt::WindowStates, states);
        QFETCH(QSize, size);
        const auto window = shownMainWindow();
        QVERIFY(window);
        // Changed through the platform window, as a manager's change arrives.
        QWindow* handle = window->windowHandle();
        if (states != Qt::WindowNoState)
            handle->setWindowStates(states);
        if (size.isValid())
            handle->resize(size);
        QTest::qWait(100);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), kFitted);
        QCOMPARE(deviceFrame(*window), QRect(1000 + 698, 342, 522, 396));
    }

    void windowGoesBackToWhereTheUserMovedIt()
    {
        const auto window = shownMainWindow();
        QVERIFY(window);
        QWindow* handle = window->windowHandle();
        handle->setPosition(1400, 200);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 259, 196));
        handle->resize(500, 400);
        QTest::qWait(50);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 259, 196));
        handle->setWindowStates(Qt::WindowMaximized);
        QTest::qWait(50);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 259, 196));
    }
};

int main(int argc, char** argv)
{
    // Screens are added in the order of their names; the first is the primary.
    QTemporaryFile screens;
    if (!screens.open())
        return 1;
    screens.write(R"({"screens": [
        {"name": "a", "x": 1000, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96},
        {"name": "b", "x": 0, "y": 0, "width": 1000, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    qputenv("QT_SCREEN_SCALE_FACTORS", "a=2;b=1");
    QApplication app(argc, argv);
    TestFixedFrame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fixed_frame.moc"
