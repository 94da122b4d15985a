// What a screen reader is told: the window as a window named by its title, each
// control without a caption named by the label of its row, and everything else
// as the toolkit has it. Expected values are written out here.
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include "support/fixtures.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

using Keys = QList<QKeyCombination>;

namespace {

using enum ui::Flag;
using fixtures::kCombo;
using fixtures::text;

constexpr ui::WindowSettings kWindow = fixtures::window(ui::Placement::Stored);
constexpr ui::SliderSettings kSlider = fixtures::slider(0);

// One row a case: which label, if any, the rule picks for the control on it.
// Labels come after their controls here and there, so creation order decides
// nothing but the tie of two controls equally near one label.
// clang-format off
constexpr ui::Entry kRows[] = {
    // kind                   name           left top  w    h    flags              tab settings
    {ui::Kind::Slider,       u"overlapping", {60,  12, 100, 16}, Visible | TabStop, 0, kSlider},
    {ui::Kind::Label,        u"overlap",     {10,  10,  40, 24}, Visible,           0, text(u"overlap:")},
    {ui::Kind::Label,        u"right",       {170, 10,  40, 24}, Visible,           0, text(u"right")},

    {ui::Kind::Label,        u"far",         {0,   40,  20, 20}, Visible,           0, text(u"far")},
    {ui::Kind::Label,        u"near",        {30,  40,  30, 20}, Visible,           0, text(u"near")},
    {ui::Kind::Slider,       u"beside near", {60,  42, 100, 16}, Visible | TabStop, 0, kSlider},

    {ui::Kind::Slider,       u"label after", {10,  70, 100, 16}, Visible | TabStop, 0, kSlider},
    {ui::Kind::Label,        u"after",       {120, 70,  40, 16}, Visible,           0, text(u"after")},

    {ui::Kind::Label,        u"row above",   {0,  100,  40, 20}, Visible,           0, text(u"above")},
    {ui::Kind::Slider,       u"below",       {50, 120, 100, 16}, Visible | TabStop, 0, kSlider},

    {ui::Kind::Label,        u"caption",     {0,  150,  40, 24}, Visible,           0, text(u"caption:")},
    {ui::Kind::Button,       u"button",      {50, 150,  80, 24}, Visible | TabStop, 0, fixtures::button(u"go")},

    {ui::Kind::Label,        u"shared",      {0,  180,  40, 20}, Visible,           0, text(u"shared:")},
    {ui::Kind::Slider,       u"first",       {50, 182, 100, 16}, Visible | TabStop, 0, kSlider},
    {ui::Kind::ComboBox,     u"second",      {160, 180, 80, 20}, Visible | TabStop, 0, kCombo},

    {ui::Kind::Label,        u"texted",      {0,  210,  25, 20}, Visible,           0, text(u"text:")},
    {ui::Kind::Label,        u"empty",       {30, 210,  20, 20}, Visible,           0, text(u"")},
    {ui::Kind::Slider,       u"past empty",  {55, 212, 100, 16}, Visible | TabStop, 0, kSlider},

    {ui::Kind::Label,        u"ampersand",   {0,  240,  50, 20}, Visible,           0, text(u"&Speed:")},
    {ui::Kind::Slider,       u"speed",       {55, 242, 100, 16}, Visible | TabStop, 0, kSlider},

    {ui::Kind::Slider,       u"tie first",   {50, 272, 100, 16}, Visible | TabStop, 0, kSlider},
    {ui::Kind::Label,        u"tied",        {0,  270,  40, 40}, Visible,           0, text(u"tied:")},
    {ui::Kind::Slider,       u"tie second",  {50, 292, 100, 16}, Visible | TabStop, 0, kSlider},
};
// clang-format on
constexpr ui::WindowTable kRowsWindow{{ui::Kind::Window, u"", {0, 0, 300, 340}, Visible, 0, kWindow}, kRows, {}};

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The object names on the far side of an interface's relations of one kind.
QStringList related(QObject* object, QAccessible::Relation kind)
{
    QStringList names;
    for (const auto& [other, relation] : accessible(object)->relations(kind))
        if (relation & kind)
            names << other->object()->objectName();
    return names;
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;

    template <class Widget = QWidget>
    Widget* control(const QString& name) const
    {
        Widget* widget = window->findChild<Widget*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }

    void load(const ui::WindowTable* table)
    {
        window = table ? ui::loadWindow(*table) : ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void cleanup()
    {
        window.reset();
    }

    void windowIsAWindowNamedByItsTitle()
    {
        load(nullptr);
        QAccessibleInterface* frame = accessible(window.get());
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("VelkorVIP版"));
        QVERIFY(frame->state().active);
        QCOMPARE(frame->parent()->role(), QAccessible::Application);
        QCOMPARE(frame->indexOfChild(accessible(control(QStringLiteral("组合框1")))), 1);
    }

    // control | role | name | value | its label (the label's labelled relation points back)
    void mainWindowControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("组合框1")               << "组合框1"               << QAccessible::ComboBox   << "查找进程：" << "QQ.exe" << "标签1";
        QTest::newRow("滑块条_游戏速度")       << "滑块条_游戏速度"       << QAccessible::Slider     << "CPU："      << "0"      << "标签4";
        QTest::newRow("滑块条_攻击速度")       << "滑块条_攻击速度"       << QAccessible::Slider     << "频率："     << "0"      << "标签2";
        QTest::newRow("滑块条_魔法速度")       << "滑块条_魔法速度"       << QAccessible::Slider     << "卡顿："     << "0"      << "标签3";
        QTest::newRow("按钮1")                 << "按钮1"                 << QAccessible::Button     << "开启加速"   << ""       << "";
        QTest::newRow("按钮2")                 << "按钮2"                 << QAccessible::Button     << "高级设置"   << ""       << "";
        QTest::newRow("透明标签_当前游戏速度") << "透明标签_当前游戏速度" << QAccessible::StaticText << ""           << ""       << "";
        QTest::newRow("透明标签_当前攻击速度") << "透明标签_当前攻击速度" << QAccessible::StaticText << ""           << ""       << "";
        // clang-format on
    }
    void mainWindowControls()
    {
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, accessibleName);
        QFETCH(QString, value);
        QFETCH(QString, label);
        load(nullptr);
        QAccessibleInterface* iface = accessible(control(name));
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), accessibleName);
        if (role != QAccessible::StaticText)
            QCOMPARE(iface->text(QAccessible::Value), value);
        if (role == QAccessible::Slider) {
            QCOMPARE(iface->valueInterface()->minimumValue().toInt(), 0);
            QCOMPARE(iface->valueInterface()->maximumValue().toInt(), 50);
        }
        const QStringList labels = label.isEmpty() ? QStringList() : QStringList{label};
        QCOMPARE(related(control(name), QAccessible::Label), labels);
        if (!label.isEmpty()) {
            QCOMPARE(related(control(label), QAccessible::Labelled), QStringList{name});
            QCOMPARE(accessible(control(label))->role(), QAccessible::StaticText);
        }
    }

    // The labels that name nothing say their text and point nowhere.
    void labelsOfNoControlRelateToNothing()
    {
        load(nullptr);
        for (const char* name : {"透明标签_当前游戏速度", "透明标签_当前攻击速度"}) {
            QVERIFY(related(control(QString::fromUtf8(name)), QAccessible::AllRelations).isEmpty());
            QVERIFY(!control<QLabel>(QString::fromUtf8(name))->buddy());
        }
    }

    // What a reader says of the process chooser: an editable combo box named by
    // its label, whose value is its field's text, with a list that drops down,
    // and whose focus is in its field.
    void processChooserAsAReaderHearsIt()
    {
        load(nullptr);
        auto* box = control<QComboBox>(QStringLiteral("组合框1"));
        box->setFocus();
        QAccessibleInterface* iface = accessible(box);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("查找进程："));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("QQ.exe"));
        QCOMPARE(iface->text(QAccessible::Accelerator), QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText));
        QAccessible::State state = iface->state();
        QVERIFY(state.editable);
        QVERIFY(state.expandable);
        QVERIFY(state.collapsed);
        QVERIFY(!state.expanded);
        QVERIFY(state.focusable);
        QVERIFY(state.focused);

        // The list first, then the field, which has the focus.
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->role(), QAccessible::List);
        QCOMPARE(iface->child(1)->role(), QAccessible::EditableText);
        QCOMPARE(iface->child(1)->object(), box->lineEdit());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(iface->indexOfChild(iface->child(i)), i);
        QCOMPARE(iface->focusChild()->object(), box->lineEdit());
        const QPoint field = box->lineEdit()->mapToGlobal(box->lineEdit()->rect().center());
        QCOMPARE(iface->childAt(field.x(), field.y()), iface->child(1));

        // Its value follows the field; the name stays the label's.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("x"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("xQQ.exe"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("查找进程："));

        // The reader's action drops the list and takes it back; the state follows.
        const QStringList actions{QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
        QCOMPARE(iface->actionInterface()->actionNames(), actions);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(box->view()->isVisible());
        state = iface->state();
        QVERIFY(state.expanded);
        QVERIFY(!state.collapsed);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(!box->view()->isVisible());
        QVERIFY(iface->state().collapsed);
    }

    // The toolkit's own interface still names a box by its text, though a label
    // is its buddy: the reason for the program's own interface of a combo box.
    void toolkitNamesABoxByItsText()
    {
        QWidget plainWindow;
        auto* label = new QLabel(QStringLiteral("Process:"), &plainWindow);
        auto* plain = new QComboBox(&plainWindow);
        plain->setEditable(true);
        plain->addItems({QStringLiteral("QQ.exe"), QStringLiteral("YY.exe")});
        label->setBuddy(plain);
        plainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plainWindow));
        QVERIFY2(accessible(plain)->text(QAccessible::Name) == QStringLiteral("QQ.exe"),
                 "the toolkit now names a combo box by its label: the program's own interface can go");
    }

    // control of the fixture | name | the label that names it
    void labelOfTheRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("overlapping on the left")         << "overlapping" << "overlap:" << "overlap";
        QTest::newRow("nearest of two on the left")      << "beside near" << "near"     << "near";
        QTest::newRow("a label on the right names none") << "label after" << ""         << "";
        QTest::newRow("a row that only touches")         << "below"       << ""         << "";
        QTest::newRow("a button keeps its caption")      << "button"      << "go"       << "";
        QTest::newRow("one label, the nearer control")   << "first"       << "shared:"  << "shared";
        QTest::newRow("one label, the farther control")  << "second"      << "one"      << "";  // falls back to its text
        QTest::newRow("an empty label is passed over")   << "past empty"  << "text:"    << "texted";
        QTest::newRow("a tie, the control made first")   << "tie first"   << "tied:"    << "tied";
        QTest::newRow("a tie, the control made later")   << "tie second"  << ""         << "";
        // clang-format on
    }
    void labelOfTheRow()
    {
        QFETCH(QString, name);
        QFETCH(QString, accessibleName);
        QFETCH(QString, label);
        load(&kRowsWindow);
        QCOMPARE(accessible(control(name))->text(QAccessible::Name), accessibleName);
        QCOMPARE(related(control(name), QAccessible::Label), label.isEmpty() ? QStringList() : QStringList{label});
        if (!label.isEmpty())
            QCOMPARE(control<QLabel>(label)->buddy(), control(name));
    }

    // A '&' in a plain label is text: it names its control as written, stays on
    // screen, and gives Alt no key.
    void ampersandInALabelStaysText()
    {
        load(&kRowsWindow);
        auto* label = control<QLabel>(QStringLiteral("ampersand"));
        QCOMPARE(label->text(), QStringLiteral("&Speed:"));
        QVERIFY(!label->buddy());
        QCOMPARE(accessible(control(QStringLiteral("speed")))->text(QAccessible::Name), QStringLiteral("&Speed:"));
        QCOMPARE(accessible(label)->text(QAccessible::Name), QStringLiteral("&Speed:"));
        QWidget* before = QApplication::focusWidget();
        QVERIFY(before);
        QTest::keyClick(before, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), before);
    }

    // Alt with the first letter of a caption or label | control that has the focus first
    void altLettersStillDoNothing_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("from");
        for (const char* from : {"组合框1", "滑块条_游戏速度"})
            for (const auto& [letter, key] : {std::pair{"C", Qt::Key_C}, {"Q", Qt::Key_Q}, {"F", Qt::Key_F}, {"Y", Qt::Key_Y}})
                QTest::addRow("alt+%s from %s", letter, from) << key << QString::fromUtf8(from);
    }
    void altLettersStillDoNothing()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QString, from);
        load(nullptr);
        control(from)->setFocus(Qt::TabFocusReason);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused, key, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), focused);
        QVERIFY(window->isVisible());
        QCOMPARE(control<QComboBox>(QStringLiteral("组合框1"))->currentText(), QStringLiteral("QQ.exe"));
        for (const char* slider : {"滑块条_游戏速度", "滑块条_攻击速度", "滑块条_魔法速度"})
            QCOMPARE(control<QSlider>(QString::fromUtf8(slider))->value(), 0);
        for (const char* label : {"标签1", "标签4", "标签2", "标签3"})
            QCOMPARE(accessible(control(QString::fromUtf8(label)))->text(QAccessible::Accelerator), QString());
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
