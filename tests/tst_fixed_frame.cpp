// The main window's outer frame on a desktop of two screens at different scales:
// placed by its frame's corner on the primary one, sized by the frame the desktop
// answers, corrected once when the desktop states another, and brought back when
// the desktop maximises, resizes or moves it on its own.
//
// The screens, in device pixels: "a", the primary, 1920 x 1080 at x 1000, scale
// 2; "b", 1000 x 800 at the origin, scale 1. The desktop's answers and statements
// are the test's own, through the frame hooks; where the platform itself puts the
// client inside the frame is its business, so the place is checked by the frame's
// corner and the size by the client.
#include "platform/window_frame.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

using Frame = QList<double>;  // left, right, top, bottom; empty: none
using Frames = QList<Frame>;

namespace {

// The outer corner centred on the primary screen: (960 - 261) / 2, (540 - 198) / 2 from its origin.
const QPoint kCorner(1349, 171);
// Where the client is put back inside the frame the desktop answers unless told
// otherwise, {2, 2, 10, 2}, at that corner.
const QRect kPutBack(1351, 181, 257, 186);

std::optional<platform::FrameExtents> extents(const Frame& f)
{
    if (f.isEmpty())
        return std::nullopt;
    return platform::FrameExtents{f[0], f[1], f[2], f[3]};
}

// The desktop the window sees: the frame it answers before the show, and the
// watcher it is told later frames through.
struct Desktop {
    Frame answer{2, 2, 10, 2};
    platform::FrameStated watcher;

    Desktop()
    {
        platform::testing::askFrame.set([this](QWidget&) { return extents(answer); });
        platform::testing::watchFrame.set([this](QWidget&, platform::FrameStated stated) { watcher = stated; });
    }
    ~Desktop()
    {
        platform::testing::askFrame.set({});
        platform::testing::watchFrame.set({});
    }
    void state(const Frame& f) const { watcher(*extents(f)); }
};

std::unique_ptr<QWidget> shownMainWindow()
{
    auto window = ui::loadWindow(ui::kMainWindowId);
    if (window && !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QTest::qWait(100);  // the desktop still: the window has settled
    return window;
}

// The frame's corner in device pixels: the screen's origin stays, what lies beyond it is scaled.
QPoint deviceCorner(const QWidget& window)
{
    const QScreen* screen = window.windowHandle()->screen();
    const QPoint origin = screen->geometry().topLeft();
    return origin + (window.frameGeometry().topLeft() - origin) * screen->devicePixelRatio();
}

}  // namespace

class TestFixedFrame : public QObject {
    Q_OBJECT

private slots:
    void screensAreAsConfigured()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("a"));
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    }

    // answer: the frame the desktop answers before the show | size: the client's size
    void placedByItsFrameCornerAndSizedByTheAnswer_data()
    {
        QTest::addColumn<Frame>("answer");
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("no answer")          << Frame{}                   << QSize(261, 198);
        QTest::newRow("a frame")            << Frame{2, 2, 10, 2}        << QSize(257, 186);
        QTest::newRow("half pixels round")  << Frame{0.5, 0.5, 10.5, 0.5} << QSize(260, 187);
        // clang-format on
    }
    void placedByItsFrameCornerAndSizedByTheAnswer()
    {
        QFETCH(Frame, answer);
        QFETCH(QSize, size);
        Desktop desktop;
        desktop.answer = answer;
        const auto window = shownMainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowHandle()->screen(), QGuiApplication::primaryScreen());
        QCOMPARE(window->frameGeometry().topLeft(), kCorner);
        QCOMPARE(deviceCorner(*window), QPoint(1000 + 698, 342));
        QCOMPARE(window->size(), size);
        QCOMPARE(window->minimumSize(), size);
        QCOMPARE(window->maximumSize(), size);
    }

    // frames: the frames the desktop states at once after the show, in turn |
    // later: frames it states once the window has been put right | client: where the window ends up
    void lastFrameStatedIsTakenOnce_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<Frames>("later");
        QTest::addColumn<QRect>("client");
        // The answer was {2, 2, 10, 2}: a client of 257 x 186.
        // clang-format off
        QTest::newRow("a taller title bar")      << Frames{{1, 1, 20, 1}}               << Frames{}             << QRect(1350, 191, 259, 177);
        QTest::newRow("the last of a burst")     << Frames{{5, 5, 5, 5}, {1, 1, 20, 1}} << Frames{}             << QRect(1350, 191, 259, 177);
        QTest::newRow("the answer, then a frame") << Frames{{2, 2, 10, 2}}              << Frames{{1, 1, 20, 1}} << QRect(1350, 191, 259, 177);
        QTest::newRow("none after the one")      << Frames{{1, 1, 20, 1}}               << Frames{{5, 5, 5, 5}} << QRect(1350, 191, 259, 177);
        QTest::newRow("half pixels round")       << Frames{{0.5, 0.5, 10.5, 0.5}}       << Frames{}             << QRect(1350, 182, 260, 187);
        QTest::newRow("no frame at all")         << Frames{{0, 0, 0, 0}}                << Frames{}             << QRect(1349, 171, 261, 198);
        // clang-format on
    }
    void lastFrameStatedIsTakenOnce()
    {
        QFETCH(Frames, frames);
        QFETCH(Frames, later);
        QFETCH(QRect, client);
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        for (const Frame& f : frames)
            desktop.state(f);
        QTest::qWait(100);  // the desktop still: the window is put right, if it needs to be
        for (const Frame& f : later)
            desktop.state(f);
        QTRY_COMPARE(window->geometry(), client);
        QCOMPARE(window->minimumSize(), client.size());
        QCOMPARE(window->maximumSize(), client.size());
        QTest::qWait(100);  // nothing moves it afterwards
        QCOMPARE(window->geometry(), client);
    }

    void theFrameTheDesktopAnsweredChangesNothing()
    {
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        const QRect placed = window->geometry();
        int moves = 0;
        QObject::connect(window->windowHandle(), &QWindow::xChanged, [&] { ++moves; });
        desktop.state({2, 2, 10, 2});
        QTest::qWait(100);
        QCOMPARE(window->geometry(), placed);
        QCOMPARE(moves, 0);
    }

    // moved: where the desktop moves it first, if anywhere | size: the size it gives it then, if any | states: the state it gives it last
    void windowGoesBackFromWhatTheDesktopDoesAnyway_data()
    {
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Qt::WindowStates>("states");
        // clang-format off
        QTest::newRow("maximised")                << QPoint()        << QSize()          << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("full screen")              << QPoint()        << QSize()          << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("resized")                  << QPoint()        << QSize(500, 400)  << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("resized smaller")          << QPoint()        << QSize(100, 80)   << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("moved, then maximised")    << QPoint(1000, 0) << QSize()          << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("moved, then full screen")  << QPoint(1000, 0) << QSize()          << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("moved, then resized")      << QPoint(1000, 0) << QSize(500, 400)  << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("moved with a one-pixel resize, then maximised")
                                                  << QPoint(1000, 0) << QSize(258, 186)  << Qt::WindowStates(Qt::WindowMaximized);
        // clang-format on
    }
    void windowGoesBackFromWhatTheDesktopDoesAnyway()
    {
        QFETCH(QPoint, moved);
        QFETCH(QSize, size);
        QFETCH(Qt::WindowStates, states);
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        // Changed through the platform window, as a manager's change arrives.
        QWindow* handle = window->windowHandle();
        if (!moved.isNull())
            handle->setPosition(moved);
        if (size.isValid())
            handle->resize(size);
        if (states != Qt::WindowNoState)
            handle->setWindowStates(states);
        QTest::qWait(150);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), kPutBack);
        QTest::qWait(100);  // and stays there
        QCOMPARE(window->geometry(), kPutBack);
    }

    void aOnePixelResizeIsLeftAlone()
    {
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        const QPoint placed = window->pos();
        window->windowHandle()->resize(258, 187);
        QTest::qWait(150);
        QCOMPARE(window->size(), QSize(258, 187));
        QCOMPARE(window->pos(), placed);
    }

    void windowGoesBackToWhereTheUserMovedIt()
    {
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        QWindow* handle = window->windowHandle();
        handle->setPosition(1400, 200);
        QTest::qWait(100);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 257, 186));
        handle->resize(500, 400);
        QTest::qWait(100);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 257, 186));
        handle->setWindowStates(Qt::WindowMaximized);
        QTest::qWait(100);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 257, 186));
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
