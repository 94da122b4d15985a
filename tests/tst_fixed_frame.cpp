// The main window's outer frame on a desktop of two screens at different scales:
// placed by its frame's corner on the primary one, sized by the frame the desktop
// answers, put right by each frame the manager states while it has the window,
// and brought back when the desktop maximises, resizes or moves it on its own.
//
// The screens, in device pixels: "a", the primary, 1920 x 1080 at x 1000, scale
// 2; "b", 1000 x 800 at the origin, scale 1. The desktop's answers and statements
// are the test's own, through the frame seams; where the platform itself puts the
// client inside the frame is its business, so the place is checked by the frame's
// corner and the size by the client.
#include "platform/window_frame.h"
#include "ui/fixed_frame.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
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

// The desktop the window sees: the frame it answers, at the request or just
// before the show, and the events it tells later frames and managers through.
struct Desktop {
    Frame answer{2, 2, 10, 2};
    bool answersAtOnce = false;  // while the controls are built, rather than at the show
    platform::FrameEvents events;

    Desktop()
    {
        platform::testing::watchFrame.set([this](QWidget&, platform::FrameEvents e) {
            events = e;
            if (answersAtOnce && extents(answer))
                events.stated(*extents(answer));
        });
        platform::testing::awaitFrame.set([this](QWidget&) {
            if (!answersAtOnce && extents(answer))
                events.stated(*extents(answer));
        });
    }
    ~Desktop()
    {
        platform::testing::watchFrame.set({});
        platform::testing::awaitFrame.set({});
    }
    void state(const Frame& f) const { events.stated(*extents(f)); }
};

std::unique_ptr<QWidget> shownMainWindow()
{
    auto window = ui::loadWindow(ui::kMainWindowId);
    if (window && !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// Every change queued so far has been made: what the window does about a
// statement or a change is queued behind it.
bool settled(QWidget& window)
{
    bool ran = false;
    QMetaObject::invokeMethod(&window, [&] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return ran; });
}

// The moves since the desktop last did something have stood alone long enough to be the user's.
bool moveStood(QWidget& window)
{
    auto* stands = window.findChild<QTimer*>(QStringLiteral("moveStandsAlone"));
    // What the window asks is queued behind the change, and may start the wait again.
    QDeadlineTimer deadline(5000);
    while (stands && !deadline.hasExpired()) {
        if (!settled(window) || !QTest::qWaitFor([&] { return !stands->isActive(); }))
            return false;
        if (settled(window) && !stands->isActive())
            return true;
    }
    return false;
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
    // No move is the user's unless a test says so: those that are come from a manager.
    void init() { ui::testing::moveStandsAlone = std::chrono::hours(1); }

    void screensAreAsConfigured()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("a"));
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    }

    // answer: the frame the desktop answers before the show | atOnce: answered while
    // the controls are built, rather than awaited at the show | size: the client's size
    void placedByItsFrameCornerAndSizedByTheAnswer_data()
    {
        QTest::addColumn<Frame>("answer");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("no answer")                  << Frame{}                    << false << QSize(261, 198);
        QTest::newRow("awaited at the show")        << Frame{2, 2, 10, 2}         << false << QSize(257, 186);
        QTest::newRow("come before the show")       << Frame{2, 2, 10, 2}         << true  << QSize(257, 186);
        QTest::newRow("half pixels round")          << Frame{0.5, 0.5, 10.5, 0.5} << false << QSize(260, 187);
        // clang-format on
    }
    void placedByItsFrameCornerAndSizedByTheAnswer()
    {
        QFETCH(Frame, answer);
        QFETCH(bool, atOnce);
        QFETCH(QSize, size);
        Desktop desktop;
        desktop.answer = answer;
        desktop.answersAtOnce = atOnce;
        const auto window = shownMainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowHandle()->screen(), QGuiApplication::primaryScreen());
        QCOMPARE(window->frameGeometry().topLeft(), kCorner);
        QCOMPARE(deviceCorner(*window), QPoint(1000 + 698, 342));
        QCOMPARE(window->size(), size);
        QCOMPARE(window->minimumSize(), size);
        QCOMPARE(window->maximumSize(), size);
    }

    // frames: the frames the desktop states once the window is shown, in turn |
    // later: frames it states after those have been dealt with | client: where the
    // window ends up, or none where it stays where it was placed
    void theFrameStatedNowIsTaken_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<Frames>("later");
        QTest::addColumn<QRect>("client");
        // The answer was {2, 2, 10, 2}: a client of 257 x 186.
        // clang-format off
        QTest::newRow("a taller title bar")              << Frames{{1, 1, 20, 1}}               << Frames{}              << QRect(1350, 191, 259, 177);
        QTest::newRow("the last of two")                 << Frames{{5, 5, 5, 5}, {1, 1, 20, 1}} << Frames{}              << QRect(1350, 191, 259, 177);
        QTest::newRow("the answer again, then another")  << Frames{{2, 2, 10, 2}}               << Frames{{1, 1, 20, 1}} << QRect(1350, 191, 259, 177);
        QTest::newRow("a later one too")                 << Frames{{1, 1, 20, 1}}               << Frames{{3, 3, 5, 5}}  << QRect(1352, 176, 255, 188);
        QTest::newRow("an empty frame, then the real one") << Frames{{0, 0, 0, 0}}              << Frames{{1, 1, 20, 1}} << QRect(1350, 191, 259, 177);
        QTest::newRow("an empty frame alone")            << Frames{{0, 0, 0, 0}}                << Frames{}              << QRect(1349, 171, 261, 198);
        QTest::newRow("half pixels round")               << Frames{{0.5, 0.5, 10.5, 0.5}}       << Frames{}              << QRect(1350, 182, 260, 187);
        // The controls need 244 x 160: the outer rectangle grows, centred for its size.
        QTest::newRow("larger than the controls allow")  << Frames{{38, 38, 59, 38}}           << Frames{}              << QRect(1358, 200, 244, 160);
        QTest::newRow("just what the controls need")     << Frames{{8, 9, 38, 0}}               << Frames{}              << QRect(1357, 209, 244, 160);
        // clang-format on
    }
    void theFrameStatedNowIsTaken()
    {
        QFETCH(Frames, frames);
        QFETCH(Frames, later);
        QFETCH(QRect, client);
        Desktop desktop;
        // A frame stated once the window is managed is taken once it stands.
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        QVERIFY(moveStood(*window));
        for (const Frame& f : frames)
            desktop.state(f);
        QVERIFY(moveStood(*window));
        for (const Frame& f : later)
            desktop.state(f);
        QVERIFY(moveStood(*window));
        QTRY_COMPARE(window->geometry(), client);
        QCOMPARE(window->minimumSize(), client.size());
        QCOMPARE(window->maximumSize(), client.size());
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
        QVERIFY(settled(*window));
        QCOMPARE(window->geometry(), placed);
        QCOMPARE(moves, 0);
    }

    // before: the frame the first manager states | moved: where the new manager
    // frames the window, if it moves it | after: the frames the new manager states,
    // in turn | client: where the window ends up
    void aNewManagerGetsItsOwnCorrection_data()
    {
        QTest::addColumn<Frame>("before");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<Frames>("after");
        QTest::addColumn<QRect>("client");
        // clang-format off
        QTest::newRow("the same frame, framed where the client was")
            << Frame{1, 1, 20, 1} << QPoint(1350, 211) << Frames{{1, 1, 20, 1}}               << QRect(1350, 191, 259, 177);
        QTest::newRow("another frame")
            << Frame{1, 1, 20, 1} << QPoint()          << Frames{{3, 3, 24, 3}}               << QRect(1352, 195, 255, 171);
        QTest::newRow("the old one's empty frame at its exit, then the new one's")
            << Frame{1, 1, 20, 1} << QPoint()          << Frames{{0, 0, 0, 0}, {3, 3, 24, 3}} << QRect(1352, 195, 255, 171);
        QTest::newRow("the first manager's frame never stated")
            << Frame{}            << QPoint(1351, 201) << Frames{{2, 2, 10, 2}}               << kPutBack;
        // clang-format on
    }
    void aNewManagerGetsItsOwnCorrection()
    {
        QFETCH(Frame, before);
        QFETCH(QPoint, moved);
        QFETCH(Frames, after);
        QFETCH(QRect, client);
        Desktop desktop;
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        if (!before.isEmpty())
            desktop.state(before);
        QVERIFY(settled(*window));
        desktop.events.managerChanged();
        if (!moved.isNull())
            window->windowHandle()->setPosition(moved);
        for (const Frame& f : after)
            desktop.state(f);
        QTRY_COMPARE(window->geometry(), client);
        QCOMPARE(window->minimumSize(), client.size());
    }

    // A manager that ends lets the window go where its frame stood; the one that
    // takes it next frames it there. Neither move is the user's.
    void aWindowLetGoIsPutBackWhenTakenAgain()
    {
        Desktop desktop;
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        desktop.state({1, 1, 20, 1});
        QTRY_COMPARE(window->geometry(), QRect(1350, 191, 259, 177));
        QVERIFY(moveStood(*window));
        desktop.events.released();
        QVERIFY(moveStood(*window));
        window->windowHandle()->setPosition(kCorner + QPoint(1, 1));  // the client where its frame stood
        QVERIFY(moveStood(*window));
        desktop.state({1, 1, 20, 1});
        QTRY_COMPARE(window->geometry(), QRect(1350, 191, 259, 177));
    }

    // moved: where the desktop moves it first, if anywhere | size: the size it gives it then, if any | states: the state it gives it last
    void windowGoesBackFromWhatTheDesktopDoesAnyway_data()
    {
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Qt::WindowStates>("states");
        // clang-format off
        QTest::newRow("maximised")                     << QPoint()        << QSize()          << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("full screen")                    << QPoint()        << QSize()          << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("resized")                        << QPoint()        << QSize(500, 400)  << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("resized smaller")                << QPoint()        << QSize(100, 80)   << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("moved to the corner, then maximised") << QPoint(1000, 0) << QSize()     << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("moved, then full screen")        << QPoint(1000, 0) << QSize()          << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("moved, then resized")            << QPoint(1000, 0) << QSize(500, 400)  << Qt::WindowStates(Qt::WindowNoState);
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
        // The moves around the show stand dealt with; from then on none is the user's.
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        QVERIFY(moveStood(*window));
        ui::testing::moveStandsAlone = std::chrono::hours(1);
        // Changed through the platform window, as a manager's change arrives.
        QWindow* handle = window->windowHandle();
        if (!moved.isNull())
            handle->setPosition(moved);
        if (size.isValid())
            handle->resize(size);
        if (states != Qt::WindowNoState)
            handle->setWindowStates(states);
        QVERIFY(settled(*window));  // the change has come
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), kPutBack);
        QVERIFY(settled(*window));
        QCOMPARE(window->geometry(), kPutBack);
    }

    void aOnePixelResizeIsLeftAlone()
    {
        Desktop desktop;
        const auto window = shownMainWindow();
        QVERIFY(window);
        const QPoint placed = window->pos();
        window->windowHandle()->resize(258, 187);
        QTRY_COMPARE(window->size(), QSize(258, 187));
        QVERIFY(settled(*window));
        QCOMPARE(window->size(), QSize(258, 187));
        QCOMPARE(window->pos(), placed);
    }

    void windowGoesBackToWhereTheUserMovedIt()
    {
        Desktop desktop;
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        QVERIFY(moveStood(*window));
        QWindow* handle = window->windowHandle();
        handle->setPosition(1400, 200);
        QTRY_COMPARE(window->geometry().topLeft(), QPoint(1400, 200));
        QVERIFY(moveStood(*window));
        handle->resize(500, 400);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 257, 186));
        QVERIFY(moveStood(*window));
        handle->setWindowStates(Qt::WindowMaximized);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window->geometry(), QRect(1400, 200, 257, 186));
    }

    // Minimised and restored, the window stands where it stood: a move just after is the user's.
    void aMoveJustAfterARestoreIsTheUsers()
    {
        Desktop desktop;
        ui::testing::moveStandsAlone = std::chrono::milliseconds(1);
        const auto window = shownMainWindow();
        QVERIFY(window);
        QVERIFY(moveStood(*window));
        ui::testing::moveStandsAlone = std::chrono::milliseconds(300);
        QWindow* handle = window->windowHandle();
        handle->setWindowStates(Qt::WindowMinimized);
        QTRY_COMPARE(window->windowState(), Qt::WindowMinimized);
        handle->setWindowStates(Qt::WindowNoState);
        QTRY_COMPARE(window->windowState(), Qt::WindowNoState);
        handle->setPosition(1400, 200);
        QVERIFY(moveStood(*window));
        QVERIFY(settled(*window));
        QCOMPARE(window->geometry(), QRect(1400, 200, 257, 186));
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
