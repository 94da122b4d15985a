// A fixed window fitted on a screen whose scale is not positive, on the real X11
// platform: it is left at the toolkit's own size, and paints.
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
        QWidget window;
        ui::fitFixedWindow(window, QRect(100, 100, 261, 198));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        // Sized again by the window system, it would be a pixel, -1 x -1 here.
        QCOMPARE(window.size(), QSize(261, 198));
    }
};

QTEST_MAIN(TestUnscalableFrame)
#include "tst_unscalable_frame.moc"
