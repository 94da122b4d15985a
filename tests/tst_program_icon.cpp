// The program's icon group: exactly the images a desktop picks from, by size and depth.
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <algorithm>

class TestProgramIcon : public QObject {
    Q_OBJECT

private:
    struct Image {
        int width, height, bits;
        friend bool operator<(const Image& a, const Image& b)
        {
            return std::tie(a.bits, a.width, a.height) < std::tie(b.bits, b.width, b.height);
        }
        friend bool operator==(const Image& a, const Image& b) = default;
    };

    // Reads the icon file's directory: a six-byte header, then sixteen bytes an image.
    static QList<Image> directory(const QByteArray& file)
    {
        QList<Image> images;
        const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
        if (file.size() < 6 || qFromLittleEndian<quint16>(bytes) != 0 || qFromLittleEndian<quint16>(bytes + 2) != 1)
            return images;
        const int count = qFromLittleEndian<quint16>(bytes + 4);
        for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
            const uchar* entry = bytes + 6 + 16 * i;
            images.append({entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256, qFromLittleEndian<quint16>(entry + 6)});
        }
        return images;
    }

private slots:
    void iconGroupHoldsExactlyTheTenImages()
    {
        QFile file(QStringLiteral(VELKOR_SOURCE_DIR "/res/icons/velkor.ico"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QList<Image> found = directory(file.readAll());
        // width | height | bits per pixel
        QList<Image> expected{
            {48, 48, 4}, {32, 32, 4}, {16, 16, 4},
            {48, 48, 8}, {32, 32, 8}, {16, 16, 8},
            {128, 128, 32}, {48, 48, 32}, {32, 32, 32}, {16, 16, 32},
        };
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].width, expected[i].width);
            QCOMPARE(found[i].height, expected[i].height);
            QCOMPARE(found[i].bits, expected[i].bits);
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramIcon)
#include "tst_program_icon.moc"
