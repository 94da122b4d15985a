// The caret rests after a while with no input, and blinks again on input or when
// its field takes the focus again, with the blink the desktop gives at that time.
#include "app/caret_rest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTemporaryDir>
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

// The desktop's own blink, from qt6ct's platform theme: its configuration is a
// file of the test's own, which the theme reads again when it is replaced.
QTemporaryDir* desktopSettings;
constexpr int kStartingBlink = 400;

void setDesktopBlink(int ms)
{
    const QString path = desktopSettings->filePath(QStringLiteral("qt6ct/qt6ct.conf"));
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("[Interface]\ncursor_flash_time=" + QByteArray::number(ms) + "\n");
    file.close();
    QFile::remove(path);
    file.rename(path);  // a new entry in the folder, which the theme watches
}

int flashTime()
{
    return QGuiApplication::styleHints()->cursorFlashTime();
}

constexpr std::chrono::milliseconds kRest(150);

}  // namespace

class TestCaretRest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<app::CaretRest> rest;
    int desktopBlink = 0;  // what the theme said at the start

private slots:
    void initTestCase() { desktopBlink = flashTime(); }

    void init()
    {
        rest = std::make_unique<app::CaretRest>(kRest);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(field = new QLineEdit);
        layout->addWidget(button = new QPushButton(QStringLiteral("no caret")));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
        QTRY_COMPARE(flashTime(), 0);  // resting
    }
    void cleanup()
    {
        window.reset();
        rest.reset();
    }

    // what wakes the resting caret in its field
    void inputWakesTheCaretWithTheDesktopsBlink_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("a key") << "key";
        QTest::newRow("a click") << "click";
        QTest::newRow("text from an input method") << "compose";
        QTest::newRow("the focus back from a button") << "focus";
    }
    void inputWakesTheCaretWithTheDesktopsBlink()
    {
        QFETCH(QString, input);
        if (input == QLatin1String("key")) {
            QTest::keyClick(field, Qt::Key_A);
        } else if (input == QLatin1String("click")) {
            QTest::mouseClick(field, Qt::LeftButton);
        } else if (input == QLatin1String("compose")) {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("进"));
            QApplication::sendEvent(field, &commit);
        } else {
            button->setFocus();
            QCOMPARE(flashTime(), desktopBlink);
            field->setFocus();
        }
        QCOMPARE(flashTime(), desktopBlink);
        PaintCounter counter(field);
        QTRY_VERIFY2(counter.paints >= 2, "the caret blinks again");
        QTRY_COMPARE(flashTime(), 0);  // and rests again
    }

    // Woken, the caret blinks as the desktop says now, not as it said before.
    void aBlinkTheDesktopChangesIsTaken()
    {
        if (desktopBlink != kStartingBlink) {
            // Where the suite installed its tools itself, a missing one is a fault.
            if (qEnvironmentVariableIsSet("VELKOR_REQUIRE_ALL"))
                QFAIL("qt6ct's platform theme is not installed");
            QSKIP("qt6ct's platform theme is not installed: the desktop's blink cannot change here");
        }
        QTest::keyClick(field, Qt::Key_A);
        button->setFocus();  // no caret: nothing rests while the desktop changes
        setDesktopBlink(700);
        QTRY_COMPARE_WITH_TIMEOUT(flashTime(), 700, 15'000);
        setDesktopBlink(kStartingBlink);
        QTRY_COMPARE_WITH_TIMEOUT(flashTime(), kStartingBlink, 15'000);
    }

    void endingWhileRestingGivesTheBlinkBack()
    {
        rest.reset();
        QCOMPARE(flashTime(), desktopBlink);
    }
};

int main(int argc, char** argv)
{
    // Set before the toolkit starts, which loads the theme then.
    QTemporaryDir settings;
    desktopSettings = &settings;
    QDir().mkpath(settings.filePath(QStringLiteral("qt6ct")));
    setDesktopBlink(kStartingBlink);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    QApplication application(argc, argv);
    TestCaretRest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_caret_rest.moc"
