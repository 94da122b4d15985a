// The main window under the palettes desktops really give it, light and dark,
// measured from its pixels: text must read (4.5:1), lines and ticks must show
// (3:1), and a light palette must look exactly as it always has.
#include "ui/main_window_table.h"
#include "ui/readable_colours.h"
#include "ui/window_loader.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The parts of a palette a desktop theme sets; the rest Qt derives from them.
QPalette desktopPalette(QRgb button, QRgb window, QRgb text)
{
    QPalette palette(QColor::fromRgb(button), QColor::fromRgb(window));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor::fromRgb(text));
    palette.setColor(QPalette::Base, QColor::fromRgb(window).darker(120));
    return palette;
}

struct Ink {
    QColor ground;  // the commonest colour in the rectangle
    QColor ink;     // the colour that stands out from it most
    double contrast;
};

Ink measure(const QImage& image, QRect area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(ground, most) = std::pair(it.key(), it.value());
    Ink result{QColor::fromRgb(ground), QColor::fromRgb(ground), 1.0};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double contrast = ui::contrastRatio(QColor::fromRgb(it.key()), result.ground);
        if (contrast > result.contrast)
            result = {result.ground, QColor::fromRgb(it.key()), contrast};
    }
    return result;
}

QString describe(const Ink& ink)
{
    return QStringLiteral("%1 on %2, %3:1").arg(ink.ink.name(), ink.ground.name()).arg(ink.contrast, 0, 'f', 2);
}

// The rows under a horizontal slider's groove, inside its border, where ticks go.
QRect tickRows(const QWidget& slider)
{
    const QRect r = slider.geometry();
    return QRect(r.left() + 1, r.top() + r.height() / 2 + 2, r.width() - 2, r.height() / 2 - 3);
}

const QStringList kLabels{u"标签1"_s, u"标签4"_s, u"标签2"_s, u"标签3"_s};
const QStringList kSliders{u"滑块条_游戏速度"_s, u"滑块条_攻击速度"_s, u"滑块条_魔法速度"_s};

}  // namespace

class TestReadableColours : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    QPalette platformPalette;  // the light one the platform gives

    template <class Widget = QWidget>
    Widget* control(const QString& name) const
    {
        return window->findChild<Widget*>(name);
    }

    void showWindow()
    {
        window = ui::loadWindow(ui::kMainWindowId);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Every label's text reads and every slider's border and ticks show.
    void expectReadable(const QImage& shot)
    {
        for (const QString& name : kLabels) {
            const Ink text = measure(shot, control(name)->geometry());
            QVERIFY2(text.contrast >= 4.5, qPrintable(name + u": "_s + describe(text)));
        }
        for (const QString& name : kSliders) {
            const QWidget* slider = control(name);
            const Ink ticks = measure(shot, tickRows(*slider));
            QVERIFY2(ticks.contrast >= 3.0, qPrintable(name + u" ticks: "_s + describe(ticks)));
            const QPoint below = slider->geometry().bottomLeft() + QPoint(20, 1);
            const double border = ui::contrastRatio(QColor::fromRgb(shot.pixel(below - QPoint(0, 1))),
                QColor::fromRgb(shot.pixel(below)));
            QVERIFY2(border >= 3.0, qPrintable(name + u" border: "_s + QString::number(border, 'f', 2)));
        }
    }

    void checkLabelColours(QRgb face, QRgb labelText, QRgb readoutText)
    {
        for (const QString& name : kLabels) {
            const QLabel* label = control<QLabel>(name);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor::fromRgb(labelText));
            QCOMPARE(label->palette().color(QPalette::Window), QColor::fromRgb(face));
        }
        for (const QString& name : {u"透明标签_当前游戏速度"_s, u"透明标签_当前攻击速度"_s})
            QCOMPARE(control<QLabel>(name)->palette().color(QPalette::WindowText), QColor::fromRgb(readoutText));
        const auto* combo = control<QComboBox>(u"组合框1"_s);
        QCOMPARE(combo->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(combo->palette().color(QPalette::Base), QColor(Qt::white));
    }

private slots:
    void initTestCase()
    {
        platformPalette = QApplication::palette();
    }

    void cleanup()
    {
        window.reset();
        QApplication::setPalette(platformPalette);
    }

    void contrastIsWcags_data()
    {
        // first | second | ratio
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("alike") << QColor(0x32, 0x32, 0x32) << QColor(0x32, 0x32, 0x32) << 1.0;
        QTest::newRow("black on Adwaita-dark's face") << QColor(Qt::black) << QColor(0x32, 0x32, 0x32) << 1.64;
        QTest::newRow("black on Breeze Dark's face") << QColor(Qt::black) << QColor(0x31, 0x36, 0x3b) << 1.72;
        QTest::newRow("black on the default face") << QColor(Qt::black) << QColor(0xef, 0xef, 0xef) << 18.26;
        QTest::newRow("either way round") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black) << 18.26;
        QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    }
    void contrastIsWcags()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(ui::contrastRatio(first, second) - ratio) < 0.005,
            qPrintable(QString::number(ui::contrastRatio(first, second), 'f', 3)));
    }

    void underDesktopPalette_data()
    {
        // button face | window | palette text | labels' text | readouts' text (blue where it reads)
        QTest::addColumn<QRgb>("face");
        QTest::addColumn<QRgb>("windowColour");
        QTest::addColumn<QRgb>("paletteText");
        QTest::addColumn<QRgb>("labelText");
        QTest::addColumn<QRgb>("readoutText");
        QTest::newRow("light: Qt's default") << 0xefefefu << 0xefefefu << 0x000000u << 0x000000u << 0x0000ffu;
        QTest::newRow("light: Adwaita, grey text") << 0xf6f5f4u << 0xf6f5f4u << 0x2e3436u << 0x000000u << 0x0000ffu;
        QTest::newRow("dark: Adwaita-dark") << 0x323232u << 0x353535u << 0xeeeeecu << 0xeeeeecu << 0xeeeeecu;
        QTest::newRow("dark: Breeze Dark") << 0x31363bu << 0x2a2e32u << 0xfcfcfcu << 0xfcfcfcu << 0xfcfcfcu;
        QTest::newRow("dark: qt6ct's darker") << 0x424245u << 0x3d3d3du << 0xffffffu << 0xffffffu << 0xffffffu;
    }
    void underDesktopPalette()
    {
        QFETCH(QRgb, face);
        QFETCH(QRgb, windowColour);
        QFETCH(QRgb, paletteText);
        QFETCH(QRgb, labelText);
        QFETCH(QRgb, readoutText);
        QApplication::setPalette(desktopPalette(face, windowColour, paletteText));
        showWindow();
        checkLabelColours(face, labelText, readoutText);

        if (ui::isDarkGround(QColor::fromRgb(face))) {
            expectReadable(window->grab().toImage());
            return;
        }
        // On a light face the sliders are drawn as the style draws any slider there.
        for (const QString& name : kSliders) {
            QSlider* ours = control<QSlider>(name);
            QSlider plain(Qt::Horizontal, window.get());
            plain.setGeometry(ours->geometry());
            plain.setRange(ours->minimum(), ours->maximum());
            plain.setTickInterval(ours->tickInterval());
            plain.setTickPosition(ours->tickPosition());
            plain.show();
            const QRect inside = QRect(QPoint(), ours->size()).adjusted(1, 1, -1, -1);
            plain.grab(inside);  // Fusion's ticks come out in another colour at a slider's first paint only
            QCOMPARE(ours->grab(inside).toImage(), plain.grab(inside).toImage());
        }
    }

    // Qt 6.8's GTK theme gives plain widgets a grey text of their own (#919190 under
    // Adwaita-dark) while the application's stays light: labels and ticks still read.
    void readableWhereWidgetsHaveAGreyText()
    {
        const QPalette dark = desktopPalette(0x323232, 0x353535, 0xeeeeec);
        QApplication::setPalette(dark);
        QPalette greyText = dark;
        greyText.setColor(QPalette::WindowText, QColor(0x91, 0x91, 0x90));
        QApplication::setPalette(greyText, "QWidget");
        showWindow();
        const QImage shot = window->grab().toImage();
        QApplication::setPalette(dark);  // class palettes go with the application's
        expectReadable(shot);
    }

    // Black stays wherever it reaches 4.5:1; the palette's text takes over below that.
    void atTheLimit_data()
    {
        // button face | labels' text | readouts' text
        QTest::addColumn<QRgb>("face");
        QTest::addColumn<QRgb>("labelText");
        QTest::addColumn<QRgb>("readoutText");
        QTest::newRow("black 4.69:1, blue 1.92:1") << 0x777777u << 0x000000u << 0xffffffu;
        QTest::newRow("black 4.12:1") << 0x6e6e6eu << 0xffffffu << 0xffffffu;
        QTest::newRow("black 18:1, blue 7.5:1") << 0xefefefu << 0x000000u << 0x0000ffu;
    }
    void atTheLimit()
    {
        QFETCH(QRgb, face);
        QFETCH(QRgb, labelText);
        QFETCH(QRgb, readoutText);
        QApplication::setPalette(desktopPalette(face, face, 0xffffff));
        showWindow();
        checkLabelColours(face, labelText, readoutText);
    }

    // A desktop switching to dark while the window is up, and back.
    void followsPaletteChange()
    {
        showWindow();
        const QImage light = window->grab().toImage();

        QApplication::setPalette(desktopPalette(0x323232, 0x353535, 0xeeeeec));
        QCoreApplication::processEvents();
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0x32, 0x32, 0x32));
        expectReadable(window->grab().toImage());

        QApplication::setPalette(platformPalette);
        QCoreApplication::processEvents();
        QCOMPARE(window->grab().toImage(), light);
    }

    // The style's own ticks are still too faint on a dark ground, so the sliders
    // still need to draw theirs apart; when this fails, that workaround can go.
    void plainSliderTicksStillFaint()
    {
        QWidget ground;
        ground.setPalette(desktopPalette(0x323232, 0x323232, 0xeeeeec));
        QSlider plain(Qt::Horizontal, &ground);
        plain.setGeometry(0, 0, 196, 16);
        plain.setRange(0, 50);
        plain.setTickInterval(1);
        plain.setTickPosition(QSlider::TicksBelow);
        const Ink ticks = measure(plain.grab().toImage(), tickRows(plain));
        QVERIFY2(ticks.contrast < 3.0, qPrintable(describe(ticks)));
    }
};

QTEST_MAIN(TestReadableColours)
#include "tst_readable_colours.moc"
