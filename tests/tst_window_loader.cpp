// The loader and its event table: the order of the first events, what reaches a
// handler and when, and how a window that cannot be built fails.
#include "app/failure.h"
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include "support/fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the recording handlers saw: each event with whether any window was showing.
std::vector<std::string> seen;

bool anyWindowShowing()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            return true;
    return false;
}

void record(const char* what)
{
    seen.push_back(std::string(what) + (anyWindowShowing() ? " (shown)" : " (hidden)"));
}

using fixtures::focusedName;
using fixtures::kCombo;
constexpr ui::SliderSettings kSlider = fixtures::slider(7);
constexpr ui::WindowSettings kWindow = fixtures::window(ui::Placement::CentredOnPrimaryScreen);

// A small window whose every event is bound to a recorder. Building it sets a
// slider's position and fills a list, which must reach no handler.
constexpr ui::Entry kControls[] = {
    {ui::Kind::Slider, u"slider", {10, 10, 100, 20}, ui::Flag::Visible | ui::Flag::TabStop, 0, kSlider},
    {ui::Kind::ComboBox, u"combo", {10, 40, 100, 20}, ui::Flag::Visible | ui::Flag::TabStop, 0, kCombo},
    {ui::Kind::Button, u"button", {10, 70, 80, 24}, ui::Flag::Visible | ui::Flag::TabStop, 0, fixtures::button(u"go")},
    {ui::Kind::Button, u"hidden", {10, 100, 80, 24}, ui::Flag::TabStop, 0, fixtures::button(u"no")},
};
constexpr ui::Binding kRecorders[] = {
    {u"", ui::Event::Created, [] { record("created"); }},
    {u"", ui::Event::Moved, [] { record("moved"); }},
    {u"", ui::Event::Resized, [] { record("resized"); }},
    {u"", ui::Event::CloseQuery, [] { record("close query"); }},
    {u"slider", ui::Event::PositionChanged, [] { record("slider moved"); }},
    {u"combo", ui::Event::ItemChosen, [] { record("item chosen"); }},
    {u"button", ui::Event::Clicked, [] { record("clicked"); }},
};
constexpr ui::WindowTable kRecorded{{ui::Kind::Window, u"", {50, 50, 200, 150}, ui::Flag::Visible, 0, kWindow},
                                    kControls, kRecorders};

// One window for each promise of the loader; the recorded window is the model.
using enum ui::Flag;
constexpr ui::ButtonSettings kGo = fixtures::button(u"go");
constexpr ui::TextSettings kText = fixtures::text(u"text");
constexpr ui::WindowSettings kStoredPlace = fixtures::window(ui::Placement::Stored);
constexpr ui::WindowSettings kResizable = fixtures::window(ui::Placement::Stored, true);

// Tab orders out of creation order, two ties, and a disabled tab stop that would
// otherwise come first.
// clang-format off
constexpr ui::Entry kOrdered[] = {
    // kind               name       left top  w   h   flags                         tab settings
    {ui::Kind::Button, u"c1",      {10,  10, 80, 24}, Visible | TabStop,             2, kGo},
    {ui::Kind::Button, u"c2",      {10,  40, 80, 24}, Visible | TabStop,             1, kGo},
    {ui::Kind::Label,  u"label",   {10,  70, 80, 24}, Visible,                       0, kText},
    {ui::Kind::Button, u"c3",      {10, 100, 80, 24}, Visible | TabStop,             1, kGo},
    {ui::Kind::Button, u"off",     {100, 10, 80, 24}, Visible | TabStop | Disabled,  0, kGo},
    {ui::Kind::Button, u"c4",      {100, 40, 80, 24}, Visible | TabStop,             0, kGo},
    {ui::Kind::Slider, u"no stop", {100, 70, 80, 24}, Visible,                       0, kSlider},
};
constexpr ui::WindowTable kOrderedWindow{{ui::Kind::Window, u"", {50, 50, 200, 150}, Visible, 0, kWindow}, kOrdered, kRecorders};
constexpr ui::WindowTable kHiddenWindow{{ui::Kind::Window, u"", {50, 50, 200, 150}, {}, 0, kWindow}, kControls, kRecorders};
constexpr ui::WindowTable kStoredWindow{{ui::Kind::Window, u"", {40, 30, 200, 150}, Visible, 0, kStoredPlace}, kControls, kRecorders};
constexpr ui::WindowTable kResizableWindow{{ui::Kind::Window, u"", {40, 30, 220, 160}, Visible, 0, kResizable}, kControls, kRecorders};
// clang-format on

QString seenSoFar()
{
    QStringList events;
    for (const std::string& event : seen)
        events << QString::fromStdString(event);
    return events.join(QStringLiteral(", "));
}

// What a loaded window shows of one promise, as text.
using Probe = QString (*)(QWidget& window);

QString disabledControls(QWidget& window)
{
    QStringList names;
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!control->objectName().isEmpty() && !control->isEnabled())
            names << control->objectName();
    return names.join(QLatin1Char(' '));
}

QString tabChain(QWidget& window)
{
    if (!QTest::qWaitForWindowActive(&window))
        return QStringLiteral("never active");
    QStringList names{focusedName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << focusedName();
    }
    return names.join(QLatin1Char(' '));
}

QString showing(QWidget& window)
{
    return (window.isVisible() ? QStringLiteral("shown after ") : QStringLiteral("hidden after ")) + seenSoFar();
}

QString choosingAnItem(QWidget& window)
{
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("combo"));
    seen.clear();
    combo->showPopup();
    if (!QTest::qWaitFor([&] { return combo->view()->isVisible(); }))
        return QStringLiteral("no list");
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    return seenSoFar();
}

// A fixed window's table size is its outer size; a resizable one's is its
// client's, and not pinned.
QString placement(QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QString place = QStringLiteral("frame at %1 %2, ").arg(frame.left()).arg(frame.top());
    if (window.minimumSize() != window.maximumSize())
        return place + QStringLiteral("resizable, client %1x%2").arg(window.width()).arg(window.height());
    return place + QStringLiteral("fixed %1x%2").arg(frame.width()).arg(frame.height());
}

// Hands each message box to a callback as it shows, from inside its own loop.
class OnShow final : public QObject {
public:
    explicit OnShow(std::function<void(QMessageBox&)> shown)
        : shown_(std::move(shown))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                shown_(*box);
        return false;
    }

private:
    std::function<void(QMessageBox&)> shown_;
};

constexpr ui::Entry kUnknownKind[] = {
    {ui::Kind::Window, u"nested window", {0, 0, 10, 10}, ui::Flag::Visible, 0, kWindow},
};
constexpr ui::Entry kWrongSettings[] = {
    {ui::Kind::Slider, u"slider", {0, 0, 10, 10}, ui::Flag::Visible, 0, fixtures::button(u"x")},
};

}  // namespace

Q_DECLARE_METATYPE(const ui::WindowTable*)
Q_DECLARE_METATYPE(Probe)

class TestWindowLoader : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        seen.clear();
        fixtures::catchPageRequests();
        platform::testing::errorBox.set({});
    }

    void firstEventsComeInOrderBeforeTheShow()
    {
        auto window = ui::loadWindow(kRecorded);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        const std::vector<std::string> expected{"created (hidden)", "moved (hidden)", "resized (hidden)"};
        QCOMPARE(seen, expected);
    }

    void controlEventsReachTheirHandlers()
    {
        auto window = ui::loadWindow(kRecorded);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        seen.clear();
        QTest::mouseClick(window->findChild<QPushButton*>("button"), Qt::LeftButton);
        window->findChild<QSlider*>("slider")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        window->close();
        const std::vector<std::string> expected{"clicked (shown)", "slider moved (shown)", "close query (shown)"};
        QCOMPARE(seen, expected);
        QVERIFY(!window->isVisible());
    }

    void controlsTakeTheirFlags()
    {
        auto window = ui::loadWindow(kRecorded);
        QVERIFY(window);
        QVERIFY(window->findChild<QPushButton*>("button")->isVisible());
        QVERIFY(!window->findChild<QPushButton*>("hidden")->isVisible());
        QCOMPARE(window->findChild<QSlider*>("slider")->value(), 7);
    }

    // A control that signals while the window is torn down (here a slider moved as
    // an earlier child goes) reaches no handler and no freed router.
    void teardownSignalsReachNoHandler()
    {
        auto window = ui::loadWindow(kRecorded);
        QVERIFY(window);
        auto* slider = window->findChild<QSlider*>("slider");
        auto* first = new QWidget(window.get());
        first->lower();  // first among the children, so deleted before every control
        QObject::connect(first, &QObject::destroyed, slider, [slider] { slider->setValue(slider->value() + 1); });
        seen.clear();
        window.reset();
        QVERIFY(seen.empty());
    }

    // window table | what is looked at | what it shows
    void promisesOfTheLoader_data()
    {
        QTest::addColumn<const ui::WindowTable*>("table");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("disabled flag")           << &kOrderedWindow   << Probe(disabledControls) << "off";
        QTest::newRow("tab order, ties as made") << &kOrderedWindow   << Probe(tabChain)         << "c4 c2 c3 c1 c4";
        QTest::newRow("window visible flag set") << &kRecorded        << Probe(showing)
                                                 << "shown after created (hidden), moved (hidden), resized (hidden)";
        QTest::newRow("window visible flag off") << &kHiddenWindow    << Probe(showing)
                                                 << "hidden after created (hidden), moved (hidden), resized (hidden)";
        QTest::newRow("list item chosen")        << &kRecorded        << Probe(choosingAnItem)   << "item chosen (shown)";
        QTest::newRow("stored placement")        << &kStoredWindow    << Probe(placement)        << "frame at 40 30, fixed 200x150";
        QTest::newRow("resizable window")        << &kResizableWindow << Probe(placement)        << "frame at 40 30, resizable, client 220x160";
        // clang-format on
    }
    void promisesOfTheLoader()
    {
        QFETCH(const ui::WindowTable*, table);
        QFETCH(Probe, probe);
        QFETCH(QString, expected);
        auto window = ui::loadWindow(*table);
        QVERIFY(window);
        QCOMPARE(probe(*window), expected);
    }

    void windowThatCannotBeBuiltFailsWithNothingShown_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("control of a kind with no factory") << 0;
        QTest::newRow("control with another kind's settings") << 1;
        QTest::newRow("window entry that is not a window") << 2;
    }
    void windowThatCannotBeBuiltFailsWithNothingShown()
    {
        QFETCH(int, which);
        const ui::WindowTable tables[] = {
            {kRecorded.window, kUnknownKind, kRecorders},
            {kRecorded.window, kWrongSettings, kRecorders},
            {kControls[0], {}, kRecorders},
        };
        QVERIFY(!ui::loadWindow(tables[which]));
        QVERIFY(seen.empty());
        QVERIFY(!anyWindowShowing());
    }

    void unknownWindowNumberFails()
    {
        QVERIFY(!ui::loadWindow(ui::kMainWindowId + 1));
        QVERIFY(!anyWindowShowing());
    }

    // handed: what the desktop answers the request
    // ownerTitled: the title of a window that is up before the load, if any
    // owner: whether that window is the request's owner
    void mainWindowRequestsItsPageOnceBeforeItShows_data()
    {
        QTest::addColumn<bool>("handed");
        QTest::addColumn<QString>("ownerTitled");
        QTest::addColumn<bool>("owner");
        QTest::newRow("handed over, no owner window") << true << QString() << false;
        QTest::newRow("refused: the window shows all the same") << false << QString() << false;
        QTest::newRow("owned by the window of the design's title") << true << "Microsoft Internet Explorer" << true;
        QTest::newRow("a window of another title owns nothing") << true << "Internet Explorer" << false;
    }
    void mainWindowRequestsItsPageOnceBeforeItShows()
    {
        QFETCH(bool, handed);
        QFETCH(QString, ownerTitled);
        QFETCH(bool, owner);
        QWindow other;
        if (!ownerTitled.isEmpty()) {
            other.setTitle(ownerTitled);
            other.create();
        }
        std::vector<std::string> requests;
        platform::WindowRef askedOwner = nullptr;
        platform::testing::openAddress.set([&](std::string_view address, platform::WindowRef asked) {
            requests.push_back(std::string(address) + (anyWindowShowing() ? " (shown)" : " (hidden)"));
            askedOwner = asked;
            return handed;
        });
        auto window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(askedOwner, owner ? &other : nullptr);
        // Working every control afterwards asks for nothing more.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
        window->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(2);
        window->findChild<QSlider*>(QStringLiteral("滑块条_魔法速度"))->setValue(30);
        window->close();
        const std::vector<std::string> expected{"http://www.velkor.example/god/ (hidden)"};
        QCOMPARE(requests, expected);
    }

    // The box as the user meets it: the report's CR LF breaks become lines, and no
    // stray CR shows as a glyph; one OK, an error icon, nothing owning it.
    void loadFailureIsReportedInTheErrorBox()
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        QWidget* parent = nullptr;
        OnShow whenUp([&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            icon = box.icon();
            buttons = box.buttons();
            parent = box.parentWidget();
            QMetaObject::invokeMethod(&box, &QDialog::accept, Qt::QueuedConnection);
        });
        QCOMPARE(app::reportLoadFailure(), -1);
        QCOMPARE(title, QStringLiteral("错误"));
        QCOMPARE(text, QStringLiteral("运行时出错!\n\n错误信息：载入启动窗口失败\n"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(!parent);
    }
};

QTEST_MAIN(TestWindowLoader)
#include "tst_window_loader.moc"
