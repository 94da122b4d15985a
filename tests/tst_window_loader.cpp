// The loader and its event table: the order of the first events, what reaches a
// handler and when, and how a window that cannot be built fails.
#include "app/failure.h"
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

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

constexpr ui::SliderSettings kSlider{0, 50, 7, 1, 5, 1, ui::TickSide::Below, true};
constexpr std::u16string_view kItems[] = {u"one", u"two"};
constexpr ui::ComboSettings kCombo{u"one", kItems, -1, false, 0, 100, 1, ui::rgb(0), ui::rgb(0xFFFFFF)};
constexpr ui::WindowSettings kWindow{u"fixture", ui::Placement::CentredOnPrimaryScreen, false, true, true,
                                     false, true, false, ui::WindowIcon::None, ui::kButtonFace, true};

// A small window whose every event is bound to a recorder. Building it sets a
// slider's position and fills a list, which must reach no handler.
constexpr ui::Entry kControls[] = {
    {ui::Kind::Slider, u"slider", {10, 10, 100, 20}, ui::Flag::Visible | ui::Flag::TabStop, 0, kSlider},
    {ui::Kind::ComboBox, u"combo", {10, 40, 100, 20}, ui::Flag::Visible | ui::Flag::TabStop, 0, kCombo},
    {ui::Kind::Button, u"button", {10, 70, 80, 24}, ui::Flag::Visible | ui::Flag::TabStop, 0, ui::ButtonSettings{u"go", false, true}},
    {ui::Kind::Button, u"hidden", {10, 100, 80, 24}, ui::Flag::TabStop, 0, ui::ButtonSettings{u"no", false, true}},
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

constexpr ui::Entry kUnknownKind[] = {
    {ui::Kind::Window, u"nested window", {0, 0, 10, 10}, ui::Flag::Visible, 0, kWindow},
};
constexpr ui::Entry kWrongSettings[] = {
    {ui::Kind::Slider, u"slider", {0, 0, 10, 10}, ui::Flag::Visible, 0, ui::ButtonSettings{u"x", false, false}},
};

}  // namespace

class TestWindowLoader : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        seen.clear();
        platform::testing::setOpenAddressHook({});
        platform::testing::setErrorBoxHook({});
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

    void mainWindowRequestsItsPageOnceBeforeItShows()
    {
        std::vector<std::string> requests;
        platform::testing::setOpenAddressHook([&](std::string_view address, platform::WindowRef owner) {
            requests.push_back(std::string(address) + (anyWindowShowing() ? " (shown)" : " (hidden)"));
            return owner == nullptr;
        });
        auto window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // Working every control afterwards asks for nothing more.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
        window->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(2);
        window->findChild<QSlider*>(QStringLiteral("滑块条_魔法速度"))->setValue(30);
        window->close();
        const std::vector<std::string> expected{"http://www.velkor.example/god/ (hidden)"};
        QCOMPARE(requests, expected);
    }

    void loadFailureIsReportedInTheErrorBox()
    {
        std::u16string caption, text;
        platform::testing::setErrorBoxHook([&](std::u16string_view c, std::u16string_view t) {
            caption = c;
            text = t;
        });
        QCOMPARE(app::reportLoadFailure(), -1);
        QCOMPARE(QString::fromStdU16String(caption), QStringLiteral("错误"));
        QCOMPARE(QString::fromStdU16String(text), QStringLiteral("运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"));
    }
};

QTEST_MAIN(TestWindowLoader)
#include "tst_window_loader.moc"
