// Scale settings the toolkit cannot lay a window out at are dropped before it
// starts; those it can keep their every character.
#include "app/scale_settings.h"

#include <QTest>

#include <cstdlib>

class TestScaleSettings : public QObject {
    Q_OBJECT

private slots:
    void scaleFactor_data()
    {
        // value given | what is kept, or "-" for the variable dropped
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("one") << "1" << "1";
        QTest::newRow("fraction") << "1.25" << "1.25";
        QTest::newRow("two") << "2" << "2";
        QTest::newRow("least") << "0.1" << "0.1";
        QTest::newRow("greatest") << "10" << "10";
        QTest::newRow("exponent") << "2e0" << "2e0";
        QTest::newRow("spaces, as the toolkit reads them") << " 1.5 " << " 1.5 ";
        QTest::newRow("nought") << "0" << "-";
        QTest::newRow("negative") << "-1" << "-";
        QTest::newRow("huge") << "1e9" << "-";
        QTest::newRow("below the least") << "0.05" << "-";
        QTest::newRow("above the greatest") << "10.5" << "-";
        QTest::newRow("not a number") << "nan" << "-";
        QTest::newRow("infinite") << "inf" << "-";
        QTest::newRow("beyond a double") << "1e999" << "-";
        QTest::newRow("garbage") << "abc" << "-";
        QTest::newRow("a comma") << "1,5" << "-";
        QTest::newRow("empty") << "" << "-";
    }
    void scaleFactor()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        const auto result = app::keptScaleFactor(given.toStdString());
        QCOMPARE(result ? QString::fromStdString(*result) : QStringLiteral("-"), kept);
    }

    void screenScaleFactors_data()
    {
        // value given | what is kept, or "-" for the variable dropped
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("in order") << "1.5;2" << "1.5;2";
        QTest::newRow("by name") << "DP-1=1.5;HDMI-1=2" << "DP-1=1.5;HDMI-1=2";
        QTest::newRow("one") << "2" << "2";
        QTest::newRow("a bad one in order") << "0;2" << "2";
        QTest::newRow("a bad one last") << "1.5;1e9" << "1.5";
        QTest::newRow("a bad one by name") << "DP-1=1e9;HDMI-1=2" << "HDMI-1=2";
        QTest::newRow("a negative one by name") << "DP-1=1.25;HDMI-1=-1" << "DP-1=1.25";
        QTest::newRow("a name holding =") << "a=b=2" << "a=b=2";
        QTest::newRow("a name with no factor") << "DP-1=;HDMI-1=2" << "HDMI-1=2";
        QTest::newRow("an empty entry") << "1.5;;2" << "1.5;2";
        QTest::newRow("all bad") << "nan;DP-1=inf;-1" << "-";
        QTest::newRow("empty") << "" << "-";
    }
    void screenScaleFactors()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        const auto result = app::keptScreenScaleFactors(given.toStdString());
        QCOMPARE(result ? QString::fromStdString(*result) : QStringLiteral("-"), kept);
    }

    // The environment the toolkit will read: a bad value gone, a good one as it was.
    void environment_data()
    {
        // QT_SCALE_FACTOR given | QT_SCREEN_SCALE_FACTORS given | each as left, "-" for unset
        QTest::addColumn<QByteArray>("factor");
        QTest::addColumn<QByteArray>("screens");
        QTest::addColumn<QByteArray>("factorLeft");
        QTest::addColumn<QByteArray>("screensLeft");
        QTest::newRow("both good") << QByteArray("1.5") << QByteArray("a=2") << QByteArray("1.5") << QByteArray("a=2");
        QTest::newRow("both bad") << QByteArray("0") << QByteArray("1e9") << QByteArray("-") << QByteArray("-");
        QTest::newRow("a bad screen") << QByteArray("2") << QByteArray("a=0;b=2") << QByteArray("2")
                                      << QByteArray("b=2");
        QTest::newRow("neither set") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("-");
    }
    void environment()
    {
        QFETCH(QByteArray, factor);
        QFETCH(QByteArray, screens);
        QFETCH(QByteArray, factorLeft);
        QFETCH(QByteArray, screensLeft);
        const auto set = [](const char* name, const QByteArray& value) {
            if (value == "-")
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        const auto left = [](const char* name) {
            return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray("-");
        };
        set("QT_SCALE_FACTOR", factor);
        set("QT_SCREEN_SCALE_FACTORS", screens);
        app::ScaleSettings();
        const QByteArray gotFactor = left("QT_SCALE_FACTOR"), gotScreens = left("QT_SCREEN_SCALE_FACTORS");
        qunsetenv("QT_SCALE_FACTOR");
        qunsetenv("QT_SCREEN_SCALE_FACTORS");
        QCOMPARE(gotFactor, factorLeft);
        QCOMPARE(gotScreens, screensLeft);
    }
};

QTEST_GUILESS_MAIN(TestScaleSettings)
#include "tst_scale_settings.moc"
