// The main window as a user meets it: its controls and their settings, the focus,
// and what each key does. Expected values are written out here, not read back
// from the window's table.
#include "platform/desktop.h"
#include "ui/main_window_table.h"
#include "ui/window_loader.h"

#include "support/fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using Keys = QList<QKeyCombination>;

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    int pageRequests = 0;

    template <class Widget = QWidget>
    Widget* control(const QString& name) const
    {
        return window->findChild<Widget*>(name);
    }

    void sendKeys(const Keys& keys)
    {
        for (QKeyCombination key : keys)
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    }

private slots:
    void init()
    {
        pageRequests = 0;
        platform::testing::openAddress.set([this](std::string_view, platform::WindowRef) {
            ++pageRequests;
            return true;
        });
        window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        window.reset();
        fixtures::catchPageRequests();
    }

    void windowIsFixedCentredAndTitled()
    {
        const QList<QSize> iconSizes = window->windowIcon().availableSizes();
        QCOMPARE(iconSizes, (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        QCOMPARE(window->windowTitle(), QStringLiteral("VelkorVIP版"));
        // The outer size, frame included, is the table's; the client is what the frame leaves.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(window->frameGeometry(), QRect((screen.width() - 261) / 2, (screen.height() - 198) / 2, 261, 198));
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
        QCOMPARE(window->windowType(), Qt::Window);  // its own taskbar entry
        QCOMPARE(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    }

    // size: the icon image's width and height, as in its file's name
    void windowIconIsTheImageFiles_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small") << 16;
        QTest::newRow("large") << 32;
    }

    void windowIconIsTheImageFiles()
    {
        QFETCH(int, size);
        const QString path = QStringLiteral(VELKOR_SOURCE_DIR "/res/icons/velkor-%1.png").arg(size);
        const QImage file(path);
        QVERIFY2(!file.isNull(), qPrintable(path));
        QCOMPARE(file.size(), QSize(size, size));
        const QImage shown = window->windowIcon().pixmap(QSize(size, size)).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            file.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // name | toolkit class | place | text | takes focus
    void controlsStandAsCreated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focusable");
        QTest::newRow("标签1") << "标签1" << "QLabel" << QRect(12, 11, 64, 24) << "查找进程：" << false;
        QTest::newRow("滑块条_游戏速度") << "滑块条_游戏速度" << "QSlider" << QRect(48, 46, 196, 16) << "" << true;
        QTest::newRow("标签4") << "标签4" << "QLabel" << QRect(10, 46, 38, 16) << "CPU：" << false;
        QTest::newRow("标签2") << "标签2" << "QLabel" << QRect(10, 74, 38, 16) << "频率：" << false;
        QTest::newRow("标签3") << "标签3" << "QLabel" << QRect(10, 103, 38, 16) << "卡顿：" << false;
        QTest::newRow("滑块条_攻击速度") << "滑块条_攻击速度" << "QSlider" << QRect(48, 74, 196, 16) << "" << true;
        QTest::newRow("滑块条_魔法速度") << "滑块条_魔法速度" << "QSlider" << QRect(48, 103, 196, 16) << "" << true;
        QTest::newRow("透明标签_当前游戏速度") << "透明标签_当前游戏速度" << "QLabel" << QRect(247, 45, 24, 16) << "" << false;
        QTest::newRow("透明标签_当前攻击速度") << "透明标签_当前攻击速度" << "QLabel" << QRect(247, 74, 24, 16) << "" << false;
        QTest::newRow("按钮1") << "按钮1" << "QPushButton" << QRect(32, 136, 80, 24) << "开启加速" << true;
        QTest::newRow("按钮2") << "按钮2" << "QPushButton" << QRect(136, 135, 80, 24) << "高级设置" << true;
    }
    void controlsStandAsCreated()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, focusable);
        QWidget* widget = control(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY(widget->inherits(qPrintable(className)));
        QCOMPARE(widget->geometry(), place);
        QVERIFY(widget->isVisible());
        QVERIFY(widget->isEnabled());
        QCOMPARE(widget->focusPolicy(), focusable ? Qt::StrongFocus : Qt::NoFocus);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    // name | text colour | fills its rectangle
    void labelsDrawAsSet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("textColour");
        QTest::addColumn<bool>("fills");
        QTest::newRow("标签1") << "标签1" << QColor(0, 0, 0) << true;
        QTest::newRow("标签3") << "标签3" << QColor(0, 0, 0) << true;
        QTest::newRow("透明标签_当前游戏速度") << "透明标签_当前游戏速度" << QColor(0, 0, 255) << false;
        QTest::newRow("透明标签_当前攻击速度") << "透明标签_当前攻击速度" << QColor(0, 0, 255) << false;
    }
    void labelsDrawAsSet()
    {
        QFETCH(QString, name);
        QFETCH(QColor, textColour);
        QFETCH(bool, fills);
        auto* label = control<QLabel>(name);
        QCOMPARE(label->palette().color(QPalette::WindowText), textColour);
        QCOMPARE(label->autoFillBackground(), fills);
        if (fills)
            QCOMPARE(label->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(!label->wordWrap());
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void readoutsAreClippedAtTheClientEdge()
    {
        auto* readout = control(QStringLiteral("透明标签_当前游戏速度"));
        QCOMPARE(readout->visibleRegion().boundingRect(), QRect(0, 0, window->width() - 247, 16));
    }

    void processChooserStartsAsSet()
    {
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        QCOMPARE(combo->geometry().topLeft(), QPoint(76, 13));
        QCOMPARE(combo->width(), 160);
        QCOMPARE(combo->height(), combo->sizeHint().height());
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("QQ.exe"));
        QCOMPARE(combo->itemText(1), QStringLiteral("YY.exe"));
        QCOMPARE(combo->itemText(2), QStringLiteral("CF.exe"));
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->currentText(), QStringLiteral("QQ.exe"));
        QLineEdit* field = combo->lineEdit();
        QCOMPARE(field->cursorPosition(), 0);
        QVERIFY(!field->hasSelectedText());
        QCOMPARE(combo->palette().color(QPalette::Text), QColor(0, 0, 0));
        QCOMPARE(combo->palette().color(QPalette::Base), QColor(255, 255, 255));

        // One pixel taller than the style's own row.
        QStyleOptionViewItem option;
        option.initFrom(combo->view());
        const QModelIndex first = combo->model()->index(0, 0);
        QComboBox plain;
        plain.setEditable(true);
        plain.addItem(QStringLiteral("QQ.exe"));
        const int row = combo->itemDelegate()->sizeHint(option, first).height();
        QCOMPARE(row, plain.itemDelegate()->sizeHint(option, plain.model()->index(0, 0)).height() + 1);

    }

    // The field and its dropped list are 160 pixels together: the list shows as many
    // rows as fit. Written out for the font the test packages bring.
    void droppedListHoldsTheRowsThatFit()
    {
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        if (QFontInfo(combo->font()).family() != QLatin1String("DejaVu Sans"))
            QSKIP("the heights below are DejaVu Sans's at the default size");
        QStyleOptionViewItem option;
        option.initFrom(combo->view());
        QCOMPARE(combo->height(), 22);
        QCOMPARE(combo->itemDelegate()->sizeHint(option, combo->model()->index(0, 0)).height(), 15);
        QCOMPARE(combo->maxVisibleItems(), 9);  // (160 - 22) / 15, rounded down
    }

    void choosingFromTheListChangesOnlyTheField()
    {
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentText(), QStringLiteral("YY.exe"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(pageRequests, 1);
        QVERIFY(window->isVisible());
    }

    void sliderSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("滑块条_游戏速度") << "滑块条_游戏速度";
        QTest::newRow("滑块条_攻击速度") << "滑块条_攻击速度";
        QTest::newRow("滑块条_魔法速度") << "滑块条_魔法速度";
    }
    void sliderSettings()
    {
        QFETCH(QString, name);
        auto* slider = control<QSlider>(name);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 50);
        QCOMPARE(slider->value(), 0);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(slider->pageStep(), 5);
        QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(slider->tickInterval(), 1);
    }

    // keys sent to the focused first slider | its position afterwards
    void sliderKeys_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<int>("position");
        const auto key = [](Qt::Key k) { return QKeyCombination(k); };
        QTest::newRow("right moves one") << Keys{key(Qt::Key_Right)} << 1;
        QTest::newRow("page up moves five") << Keys{key(Qt::Key_PageUp)} << 5;
        QTest::newRow("page down back to 0") << Keys{key(Qt::Key_PageUp), key(Qt::Key_PageDown)} << 0;
        QTest::newRow("end reaches 50") << Keys{key(Qt::Key_End)} << 50;
        QTest::newRow("home back to 0") << Keys{key(Qt::Key_End), key(Qt::Key_Home)} << 0;
    }
    void sliderKeys()
    {
        QFETCH(Keys, keys);
        QFETCH(int, position);
        auto* slider = control<QSlider>(QStringLiteral("滑块条_游戏速度"));
        slider->setFocus(Qt::TabFocusReason);
        sendKeys(keys);
        QCOMPARE(slider->value(), position);
        // Only that slider moved, and nothing else answered.
        QCOMPARE(control<QSlider>(QStringLiteral("滑块条_攻击速度"))->value(), 0);
        QCOMPARE(control<QSlider>(QStringLiteral("滑块条_魔法速度"))->value(), 0);
        QCOMPARE(control<QLabel>(QStringLiteral("透明标签_当前游戏速度"))->text(), QString());
        QCOMPARE(control<QLabel>(QStringLiteral("透明标签_当前攻击速度"))->text(), QString());
        QCOMPARE(pageRequests, 1);
    }

    void firstFocusIsTheProcessChooser()
    {
        QCOMPARE(fixtures::focusedName(), QStringLiteral("组合框1"));
    }

    // keys from the first focus | who has the focus then
    void tabOrder_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QString>("focused");
        const QKeyCombination tab(Qt::Key_Tab), back(Qt::ShiftModifier, Qt::Key_Backtab);
        QTest::newRow("tab once") << Keys{tab} << "滑块条_游戏速度";
        QTest::newRow("tab twice") << Keys{tab, tab} << "滑块条_攻击速度";
        QTest::newRow("tab three times") << Keys{tab, tab, tab} << "滑块条_魔法速度";
        QTest::newRow("tab four times") << Keys{tab, tab, tab, tab} << "按钮1";
        QTest::newRow("tab five times") << Keys{tab, tab, tab, tab, tab} << "按钮2";
        QTest::newRow("tab wraps to the first") << Keys{tab, tab, tab, tab, tab, tab} << "组合框1";
        QTest::newRow("shift+tab wraps to the last") << Keys{back} << "按钮2";
        QTest::newRow("shift+tab twice") << Keys{back, back} << "按钮1";
        QTest::newRow("there and back") << Keys{tab, tab, back} << "滑块条_游戏速度";
    }
    void tabOrder()
    {
        QFETCH(Keys, keys);
        QFETCH(QString, focused);
        sendKeys(keys);
        QCOMPARE(fixtures::focusedName(), focused);
    }

    // control that has the focus | key that closes the window from there
    void closingKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeyCombination>("key");
        for (const char* name : {"组合框1", "滑块条_游戏速度", "滑块条_攻击速度", "滑块条_魔法速度", "按钮1", "按钮2"}) {
            QTest::addRow("esc from %s", name) << QString::fromUtf8(name) << QKeyCombination(Qt::Key_Escape);
            QTest::addRow("alt+f4 from %s", name) << QString::fromUtf8(name) << QKeyCombination(Qt::AltModifier, Qt::Key_F4);
        }
    }
    void closingKeys()
    {
        QFETCH(QString, name);
        QFETCH(QKeyCombination, key);
        control(name)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QVERIFY(!window->isVisible());
    }

    // keys that must leave the window as it was
    void keysThatDoNothing_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::newRow("enter") << Keys{QKeyCombination(Qt::Key_Enter)};
        QTest::newRow("return") << Keys{QKeyCombination(Qt::Key_Return)};
        QTest::newRow("f1") << Keys{QKeyCombination(Qt::Key_F1)};
        QTest::newRow("shift+esc") << Keys{QKeyCombination(Qt::ShiftModifier, Qt::Key_Escape)};
        QTest::newRow("ctrl+esc") << Keys{QKeyCombination(Qt::ControlModifier, Qt::Key_Escape)};
        QTest::newRow("alt+esc") << Keys{QKeyCombination(Qt::AltModifier, Qt::Key_Escape)};
        QTest::newRow("alt+letter") << Keys{QKeyCombination(Qt::AltModifier, Qt::Key_K)};
        QTest::newRow("enter on a button") << Keys{QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab),
                                                  QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), QKeyCombination(Qt::Key_Return)};
        QTest::newRow("space on a button") << Keys{QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), QKeyCombination(Qt::Key_Space)};
    }
    void keysThatDoNothing()
    {
        QFETCH(Keys, keys);
        sendKeys(keys);
        QVERIFY(window->isVisible());
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        QCOMPARE(combo->currentText(), QStringLiteral("QQ.exe"));
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(pageRequests, 1);
    }

    // What the field does with a name typed into it: it stays text, and is never a
    // choice from the list nor a new item in it, whether confirmed or left.
    // typed | key that ends the typing | who has the focus then
    void typedNameStaysText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("focused");
        const QKeyCombination enter(Qt::Key_Enter), ret(Qt::Key_Return), tab(Qt::Key_Tab);
        QTest::newRow("an item's name, then enter") << "YY.exe" << enter << "组合框1";
        QTest::newRow("an item's name, then return") << "CF.exe" << ret << "组合框1";
        QTest::newRow("an item's name, then tab") << "YY.exe" << tab << "滑块条_游戏速度";
        QTest::newRow("a new name, then return") << "new.exe" << ret << "组合框1";
        QTest::newRow("a new name, then tab") << "new.exe" << tab << "滑块条_游戏速度";
    }
    void typedNameStaysText()
    {
        QFETCH(QString, typed);
        QFETCH(QKeyCombination, key);
        QFETCH(QString, focused);
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        QSignalSpy chosen(combo, &QComboBox::activated);
        QLineEdit* field = combo->lineEdit();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QCOMPARE(fixtures::focusedName(), focused);
        QCOMPARE(combo->currentText(), typed);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(chosen.count(), 0);
        QVERIFY(window->isVisible());
        QCOMPARE(pageRequests, 1);
    }

    // The toolkit's own editable box still picks the item that matches its field
    // when the field loses the focus: the factory's workaround is still needed while
    // this passes.
    void toolkitBoxStillPicksATypedItemOnLeaving()
    {
        QWidget host;
        auto* plain = new QComboBox(&host);
        plain->setEditable(true);
        plain->setInsertPolicy(QComboBox::NoInsert);
        plain->setCompleter(nullptr);
        plain->addItems({QStringLiteral("QQ.exe"), QStringLiteral("YY.exe")});
        plain->setCurrentIndex(-1);
        auto* next = new QPushButton(&host);
        next->move(0, 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        plain->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(plain->lineEdit(), QStringLiteral("YY.exe"));
        next->setFocus(Qt::TabFocusReason);
        QCOMPARE(plain->currentIndex(), 1);
    }

    // how the text arrives | the text
    void fieldKeepsTextAsGiven_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        const QString emoji = QString::fromUcs4(U"\U0001F600\U00020BB7");  // outside the basic plane
        const QString hebrew = QStringLiteral("שלום עולם");
        const QString controls = QStringLiteral("a\tb\u0001c\u001Fd\u007F");
        // Beyond the toolkit's own limit of 32767, which the table's "no limit" lifts.
        QTest::newRow("100,000 characters pasted") << "paste" << QString(100'000, QChar(u'进'));
        QTest::newRow("outside the basic plane, pasted") << "paste" << emoji;
        QTest::newRow("outside the basic plane, typed") << "type" << emoji;
        QTest::newRow("outside the basic plane, composed") << "compose" << emoji;
        QTest::newRow("right to left, pasted") << "paste" << hebrew;
        QTest::newRow("right to left, composed") << "compose" << hebrew;
        QTest::newRow("control characters, pasted") << "paste" << controls;
    }
    void fieldKeepsTextAsGiven()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        auto* combo = control<QComboBox>(QStringLiteral("组合框1"));
        QLineEdit* field = combo->lineEdit();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        if (how == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("type")) {
            // One key event a character, surrogate pairs kept together, as a keyboard sends them.
            for (qsizetype i = 0; i < text.size(); i += text.at(i).isHighSurrogate() ? 2 : 1) {
                const QString character = text.mid(i, text.at(i).isHighSurrogate() ? 2 : 1);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
                QApplication::sendEvent(field, &press);
            }
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(field, &commit);
        }
        QCOMPARE(combo->currentText().size(), text.size());
        QVERIFY(combo->currentText() == text);  // no diff of 100,000 characters on failure
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), -1);
        // Esc still closes, whatever the field holds.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
