// A bounded soak of random input on the real main window: keys, clicks, drags and
// wheel turns go through the X server (XTest) as a user's would, and afterwards the
// window must be as the program left it but for what the controls themselves keep.
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <memory>
#include <random>

namespace {

constexpr unsigned kSeed = 20261230;
constexpr int kEvents = 3000;
constexpr qint64 kTimeLimitMs = 90'000;

// Every key but those that close the window (Esc, Alt+F4).
constexpr xcb_keysym_t kKeys[] = {
    XK_a, XK_q, XK_z, XK_Q, XK_1, XK_0, XK_period, XK_space, XK_Tab, XK_Return, XK_KP_Enter, XK_BackSpace,
    XK_Delete, XK_Left, XK_Right, XK_Up, XK_Down, XK_Home, XK_End, XK_Prior, XK_Next, XK_F1, XK_F2, XK_F10,
    XK_Menu, XK_Insert,
};
constexpr xcb_keysym_t kModifiers[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};

class XInput {
public:
    XInput()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (connection_)
            symbols_.reset(xcb_key_symbols_alloc(connection_));
    }
    bool ok() const { return connection_ && symbols_; }

    void key(xcb_keysym_t symbol, bool press)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_.get(), symbol);
        if (codes && codes[0] != XCB_NO_SYMBOL)
            fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], 0, 0);
        std::free(codes);
    }
    void button(int button, bool press) { fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button), 0, 0); }
    void moveTo(QPoint global) { fake(XCB_MOTION_NOTIFY, 0, global.x(), global.y()); }

    // Waits until the server has handled all that was sent, then lets the program answer it.
    void settle()
    {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x, int y)
    {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, XCB_NONE, std::int16_t(x), std::int16_t(y), 0);
    }

    struct FreeSymbols {
        void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
    };
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<xcb_key_symbols_t, FreeSymbols> symbols_;
};

}  // namespace

class TestRandomInput : public QObject {
    Q_OBJECT

private slots:
    void soak()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server: run under Xvfb with QT_QPA_PLATFORM=xcb");
        XInput input;
        QVERIFY(input.ok());

        int pageRequests = 0;
        platform::testing::setOpenAddressHook([&](std::string_view, platform::WindowRef) { return ++pageRequests, true; });
        const auto window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        std::mt19937 random(kSeed);
        const QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
        auto anywhere = [&] {
            return QPoint(client.left() + int(random() % unsigned(client.width())),
                          client.top() + int(random() % unsigned(client.height())));
        };
        QElapsedTimer elapsed;
        elapsed.start();
        int sent = 0;
        for (; sent < kEvents && elapsed.elapsed() < kTimeLimitMs; ++sent) {
            switch (random() % 8) {
            case 0:  // a click
                input.moveTo(anywhere());
                input.button(1, true);
                input.button(1, false);
                break;
            case 1: {  // a drag
                input.moveTo(anywhere());
                input.button(1, true);
                input.moveTo(anywhere());
                input.moveTo(anywhere());
                input.button(1, false);
                break;
            }
            case 2:  // a wheel turn, either way
                input.moveTo(anywhere());
                input.button(random() % 2 ? 4 : 5, true);
                input.button(random() % 2 ? 4 : 5, false);
                break;
            case 3: {  // a key with a modifier, never Alt+F4
                const xcb_keysym_t modifier = kModifiers[random() % std::size(kModifiers)];
                xcb_keysym_t key = kKeys[random() % std::size(kKeys)];
                input.key(modifier, true);
                input.key(key, true);
                input.key(key, false);
                input.key(modifier, false);
                break;
            }
            default: {  // a plain key
                const xcb_keysym_t key = kKeys[random() % std::size(kKeys)];
                input.key(key, true);
                input.key(key, false);
            }
            }
            input.settle();
        }
        qInfo("%d random events in %lld ms (seed %u)", sent, elapsed.elapsed(), kSeed);

        auto* combo = window->findChild<QComboBox*>(QStringLiteral("组合框1"));
        combo->hidePopup();
        QTRY_VERIFY(!combo->view()->isVisible());
        int shown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            shown += top->isVisible();
        QCOMPARE(shown, 1);
        QVERIFY(window->isVisible());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("透明标签_当前游戏速度"))->text(), QString());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("透明标签_当前攻击速度"))->text(), QString());
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("QQ.exe"));
        QCOMPARE(combo->itemText(1), QStringLiteral("YY.exe"));
        QCOMPARE(combo->itemText(2), QStringLiteral("CF.exe"));
        for (const char* name : {"滑块条_游戏速度", "滑块条_攻击速度", "滑块条_魔法速度"}) {
            const int value = window->findChild<QSlider*>(QString::fromUtf8(name))->value();
            QVERIFY2(value >= 0 && value <= 50, name);
        }
        QCOMPARE(pageRequests, 1);

        qInfo("afterwards: field %lld characters, sliders %d %d %d",
              qint64(combo->currentText().size()),
              window->findChild<QSlider*>(QStringLiteral("滑块条_游戏速度"))->value(),
              window->findChild<QSlider*>(QStringLiteral("滑块条_攻击速度"))->value(),
              window->findChild<QSlider*>(QStringLiteral("滑块条_魔法速度"))->value());

        // And Esc, sent the same way, still closes it: the program would now end with 0.
        input.key(XK_Alt_L, false);
        input.key(XK_Shift_L, false);
        input.key(XK_Control_L, false);
        input.moveTo(client.center());
        input.key(XK_Escape, true);
        input.key(XK_Escape, false);
        input.settle();
        QTRY_VERIFY(!window->isVisible());
        platform::testing::setOpenAddressHook({});
    }
};

QTEST_MAIN(TestRandomInput)
#include "tst_random_input.moc"
