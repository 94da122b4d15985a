// A bounded soak of random input on the real main window: keys, clicks, drags and
// wheel turns go through the X server (XTest) as a user's would, each handled with
// all it causes before the next is sent. Every so often, and at the end, a word
// typed into the field must show key by key; afterwards the window must still be
// mapped, alone, and as the program left it but for what the controls keep.
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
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
constexpr int kCheckEvery = 250;  // random events between two checks of the field

// Every key but those that close the window (Esc, Alt+F4).
constexpr xcb_keysym_t kKeys[] = {
    XK_a, XK_q, XK_z, XK_Q, XK_1, XK_0, XK_period, XK_space, XK_Tab, XK_Return, XK_KP_Enter, XK_BackSpace,
    XK_Delete, XK_Left, XK_Right, XK_Up, XK_Down, XK_Home, XK_End, XK_Prior, XK_Next, XK_F1, XK_F2, XK_F10,
    XK_Menu, XK_Insert,
};
constexpr xcb_keysym_t kModifiers[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};

// Keys that type one known character into the field, and the character.
struct TypedKey {
    xcb_keysym_t symbol;
    char character;
};
constexpr TypedKey kTypedKeys[] = {{XK_a, 'a'}, {XK_q, 'q'}, {XK_z, 'z'}, {XK_1, '1'}, {XK_0, '0'}, {XK_period, '.'}};

// Input through the X server on the toolkit's own connection, and a way to wait
// until it has all been handled, consequences included.
class XInput final : public QAbstractNativeEventFilter {
public:
    XInput()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_)
            return;
        symbols_.reset(xcb_key_symbols_alloc(connection_));
        // Marks go to a window of their own, never mapped, whatever becomes of the program's.
        target_ = xcb_generate_id(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, target_, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static constexpr char name[] = "_VELKOR_SOAK_MARK";
        if (auto* reply = xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, false, sizeof(name) - 1, name), nullptr)) {
            mark_ = reply->atom;
            std::free(reply);
        }
        qApp->installNativeEventFilter(this);
    }
    ~XInput() override
    {
        if (!connection_)
            return;
        qApp->removeNativeEventFilter(this);
        xcb_destroy_window(connection_, target_);
        xcb_flush(connection_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool ok() const { return connection_ && symbols_ && mark_ != XCB_NONE; }

    void key(xcb_keysym_t symbol, bool press)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_.get(), symbol);
        if (codes && codes[0] != XCB_NO_SYMBOL)
            fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], 0, 0);
        std::free(codes);
    }
    void tap(xcb_keysym_t symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    void button(int button, bool press) { fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button), 0, 0); }
    void moveTo(QPoint global) { fake(XCB_MOTION_NOTIFY, 0, global.x(), global.y()); }

    // Returns once the program has handled all that was sent and what that caused.
    // A mark sent through the server after the input comes back after every event
    // the input made; one sent after the program's answers (a list mapped, a window
    // repainted) comes back after the events those made. Rounds go on until one
    // brings nothing but its mark. False if a mark never came back.
    bool settle()
    {
        ++settles_;
        // Timers (the caret's) may go on making events; eight rounds outlast any
        // chain of consequences of one input.
        for (int round = 0; round < 8; ++round) {
            const int before = events_;
            ++rounds_;
            if (!roundTrip())
                return false;
            QCoreApplication::sendPostedEvents();
            if (events_ == before)
                return true;
        }
        return true;
    }
    double roundsPerSettle() const { return settles_ ? double(rounds_) / settles_ : 0; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->type == mark_) {
                returned_ = client->data.data32[0];
                return true;
            }
        }
        ++events_;
        return false;
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x, int y)
    {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, XCB_NONE, std::int16_t(x), std::int16_t(y), 0);
    }

    bool roundTrip()
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target_;
        event.type = mark_;
        event.data.data32[0] = ++sent_;
        // With no event mask the server hands the event to the window's creator: this connection.
        xcb_send_event(connection_, false, target_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
        QTimer wake;  // so that waiting for events cannot outlast the deadline
        wake.start(50);
        const QDeadlineTimer deadline(10'000);
        while (returned_ != sent_ && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return returned_ == sent_;
    }

    struct FreeSymbols {
        void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
    };
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t target_ = XCB_NONE;
    std::unique_ptr<xcb_key_symbols_t, FreeSymbols> symbols_;
    xcb_atom_t mark_ = XCB_NONE;
    std::uint32_t sent_ = 0;
    std::uint32_t returned_ = 0;
    int events_ = 0;
    int settles_ = 0;
    int rounds_ = 0;
};

bool mappedOnTheServer(xcb_connection_t* connection, xcb_window_t window)
{
    auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

}  // namespace

class TestRandomInput : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    std::unique_ptr<XInput> input;
    std::mt19937 random{kSeed};

    QComboBox* chooser() const { return window->findChild<QComboBox*>(QStringLiteral("组合框1")); }

    // Through the server, as a user would: with any popup the random input opened
    // closed, a click into the field, Ctrl+A and BackSpace empty it, and as a word
    // is typed key by key the field holds exactly what has been typed.
    void fieldTakesATypedWord()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QVERIFY(input->settle());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QLineEdit* field = chooser()->lineEdit();
        input->moveTo(field->mapToGlobal(field->rect().center()));
        input->button(1, true);
        input->button(1, false);
        QVERIFY(input->settle());
        QVERIFY(field->hasFocus());
        input->key(XK_Control_L, true);
        input->tap(XK_a);
        input->key(XK_Control_L, false);
        input->tap(XK_BackSpace);
        QVERIFY(input->settle());
        QCOMPARE(field->text(), QString());
        QString word;
        for (int i = 0; i < 8; ++i) {
            const TypedKey& typed = kTypedKeys[random() % std::size(kTypedKeys)];
            input->tap(typed.symbol);
            QVERIFY(input->settle());
            word += QLatin1Char(typed.character);
            QCOMPARE(field->text(), word);
        }
    }

private slots:
    void soak()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server: run under Xvfb with QT_QPA_PLATFORM=xcb");

        int pageRequests = 0;
        platform::testing::openAddress.set([&](std::string_view, platform::WindowRef) { return ++pageRequests, true; });
        window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        input = std::make_unique<XInput>();
        QVERIFY(input->ok());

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
                input->moveTo(anywhere());
                input->button(1, true);
                input->button(1, false);
                break;
            case 1: {  // a drag
                input->moveTo(anywhere());
                input->button(1, true);
                input->moveTo(anywhere());
                input->moveTo(anywhere());
                input->button(1, false);
                break;
            }
            case 2:  // a wheel turn, either way
                input->moveTo(anywhere());
                input->button(random() % 2 ? 4 : 5, true);
                input->button(random() % 2 ? 4 : 5, false);
                break;
            case 3: {  // a key with a modifier, never Alt+F4
                const xcb_keysym_t modifier = kModifiers[random() % std::size(kModifiers)];
                xcb_keysym_t key = kKeys[random() % std::size(kKeys)];
                input->key(modifier, true);
                input->tap(key);
                input->key(modifier, false);
                break;
            }
            default:  // a plain key
                input->tap(kKeys[random() % std::size(kKeys)]);
            }
            QVERIFY2(input->settle(), "the program stopped answering");
            if ((sent + 1) % kCheckEvery == 0) {
                fieldTakesATypedWord();
                if (QTest::currentTestFailed())
                    return;
            }
        }
        qInfo("%d random events in %lld ms (seed %u), each settled in %.2f rounds on average", sent,
              elapsed.elapsed(), kSeed, input->roundsPerSettle());

        fieldTakesATypedWord();
        if (QTest::currentTestFailed())
            return;
        // Still there on the server, alone, and as the program left it but for what
        // the controls keep.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(mappedOnTheServer(x11->connection(), xcb_window_t(window->winId())));
        QVERIFY(!QApplication::activePopupWidget());
        int shown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            shown += top->isVisible();
        QCOMPARE(shown, 1);
        QVERIFY(window->isVisible());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("透明标签_当前游戏速度"))->text(), QString());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("透明标签_当前攻击速度"))->text(), QString());
        QComboBox* combo = chooser();
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("QQ.exe"));
        QCOMPARE(combo->itemText(1), QStringLiteral("YY.exe"));
        QCOMPARE(combo->itemText(2), QStringLiteral("CF.exe"));
        for (const char* name : {"滑块条_游戏速度", "滑块条_攻击速度", "滑块条_魔法速度"}) {
            const int value = window->findChild<QSlider*>(QString::fromUtf8(name))->value();
            QVERIFY2(value >= 0 && value <= 50, name);
        }
        QCOMPARE(pageRequests, 1);

        qInfo("afterwards: sliders %d %d %d", window->findChild<QSlider*>(QStringLiteral("滑块条_游戏速度"))->value(),
              window->findChild<QSlider*>(QStringLiteral("滑块条_攻击速度"))->value(),
              window->findChild<QSlider*>(QStringLiteral("滑块条_魔法速度"))->value());

        // And Esc, sent the same way, still closes it: the program would now end with 0.
        input->moveTo(client.center());
        input->tap(XK_Escape);
        QVERIFY(input->settle());
        QVERIFY(!window->isVisible());
    }

    void cleanup()
    {
        input.reset();
        window.reset();
        platform::testing::openAddress.set({});
    }
};

QTEST_MAIN(TestRandomInput)
#include "tst_random_input.moc"
