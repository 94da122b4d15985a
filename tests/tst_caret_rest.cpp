// The caret rests after a while with no input, and blinks again on input or
// when its field takes the focus again.
#include "app/caret_rest.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Counts the paints a widget gets: a blinking caret repaints its field.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

constexpr std::chrono::milliseconds kRest(300);

}  // namespace

class TestCaretRest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<app::CaretRest> rest;

    // Waits, within a generous bound, until the caret has gone to rest and has
    // been drawn lit for the last time.
    static bool rested()
    {
        const bool rests = QTest::qWaitFor([] { return QGuiApplication::styleHints()->cursorFlashTime() == 0; }, 5000);
        QTest::qWait(100);
        return rests;
    }

    int paintsOver(QWidget* widget, int ms)
    {
        PaintCounter counter(widget);
        QTest::qWait(ms);
        return counter.paints;
    }

private slots:
    void init()
    {
        QGuiApplication::styleHints()->setCursorFlashTime(200);  // blinks every 100 ms
        rest = std::make_unique<app::CaretRest>(kRest);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(field = new QLineEdit);
        layout->addWidget(button = new QPushButton(QStringLiteral("no caret")));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
    }
    void cleanup()
    {
        window.reset();
        rest.reset();
    }

    void caretRestsAfterNoInput()
    {
        QVERIFY2(paintsOver(field, 250) > 0, "the caret should blink at first");
        QVERIFY(rested());
        QCOMPARE(paintsOver(field, 500), 0);
    }

    void inputWakesTheCaret()
    {
        QVERIFY(rested());
        QCOMPARE(paintsOver(field, 300), 0);
        QTest::keyClick(field, Qt::Key_A);
        QCOMPARE(field->text(), QStringLiteral("a"));
        QVERIFY2(paintsOver(field, 250) > 1, "the caret should blink again after input");
        QVERIFY(rested());
        QCOMPARE(paintsOver(field, 500), 0);
    }

    void theDesktopsBlinkIsGivenBack()
    {
        QVERIFY(rested());
        QTest::keyClick(field, Qt::Key_B);
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 200);
    }

    void focusBackInTheFieldWakesTheCaret()
    {
        QVERIFY(rested());
        button->setFocus();
        QTest::qWait(int(kRest.count()) + 200);
        field->setFocus();
        QVERIFY2(paintsOver(field, 250) > 1, "the caret should blink when the field has the focus again");
    }
};

QTEST_MAIN(TestCaretRest)
#include "tst_caret_rest.moc"
