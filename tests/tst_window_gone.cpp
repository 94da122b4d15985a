// A table window whose native window another client destroys closes as the user
// closes it; the toolkit's own destruction or re-creation of it closes nothing.
// On the real X11 platform, with a second connection as the other client.
#include "ui/table_window.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

int closeQueries = 0;
void countCloseQuery()
{
    ++closeQueries;
}
constexpr ui::Binding kBindings[] = {{u"", ui::Event::CloseQuery, &countCloseQuery}};

// Notes every window whose destruction the toolkit's connection hears of.
class DestroyedWindows final : public QAbstractNativeEventFilter {
public:
    DestroyedWindows() { qGuiApp->installNativeEventFilter(this); }
    ~DestroyedWindows() override { qGuiApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            heard.append(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
        return false;
    }
    QList<xcb_window_t> heard;
};

}  // namespace

class TestWindowGone : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ui::TableWindow> window;

    xcb_window_t shown()
    {
        window = std::make_unique<ui::TableWindow>(kBindings);
        window->resize(200, 100);
        window->show();
        window->events().open();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return 0;
        return xcb_window_t(window->winId());
    }

    // Once the toolkit has heard the destruction and anything it set going has run.
    static bool heardAndSettled(DestroyedWindows& destroyed, xcb_window_t native)
    {
        if (!QTest::qWaitFor([&] { return destroyed.heard.contains(native); }))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void init() { closeQueries = 0; }
    void cleanup() { window.reset(); }

    void destroyedByAnotherClient()
    {
        DestroyedWindows destroyed;
        const xcb_window_t native = shown();
        QVERIFY(native);
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_destroy_window(other, native);
        xcb_flush(other);
        QVERIFY(heardAndSettled(destroyed, native));
        xcb_disconnect(other);
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(closeQueries, 1);
    }

    // toolkitsOwn: by what the toolkit does away with the native window
    void toolkitsOwn_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("made a child and a window again") << 0;
        QTest::newRow("hidden, destroyed and shown again") << 1;
    }
    void toolkitsOwn()
    {
        QFETCH(int, how);
        DestroyedWindows destroyed;
        const xcb_window_t native = shown();
        QVERIFY(native);
        QWidget parent;
        if (how == 0) {
            window->setParent(&parent);
            window->setParent(nullptr, Qt::Window);
            window->show();
        } else {
            window->hide();
            window->windowHandle()->destroy();
            window->show();
        }
        QVERIFY(heardAndSettled(destroyed, native));
        QVERIFY(window->isVisible());
        QCOMPARE(closeQueries, 0);
        window->setParent(nullptr);  // before the parent goes
    }
};

QTEST_MAIN(TestWindowGone)
#include "tst_window_gone.moc"
