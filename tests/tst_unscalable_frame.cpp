// A fixed window fitted on a screen whose scale is not positive, on the real X11
// platform: it is left at the size the toolkit gives any window, and paints.
#include "ui/fixed_frame.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

class TestUnscalableFrame : public QObject {
    Q_OBJECT

public:
    // Read once, as the toolkit starts.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "-1"); }

private slots:
    void paints()
    {
        // What the toolkit makes of the same fixed size on its own: Qt 6.4 keeps
        // 261 x 198, Qt 6.8 reads the size back through the scale as -1 x -1.
        QWidget plain;
        plain.setFixedSize(261, 198);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));

        QWidget window;
        ui::fitFixedWindow(window, {QRect(100, 100, 261, 198)});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        // Sized again by the frame code, it would be a pixel, which Qt 6.4 cannot paint.
        QCOMPARE(window.size(), plain.size());
    }
};

QTEST_MAIN(TestUnscalableFrame)
#include "tst_unscalable_frame.moc"
