// A build step: writes the window icon's images out as pixels for the program to
// compile in, so that the running program reads no image file to show its icon.
//
//   velkor-embed-icon OUTPUT.h IMAGE...
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cstdio>

// Turns each image argument, in order, into a constexpr pixel array written straight to the output
// header. A row with its width, height and array name is gathered meanwhile and written last,
// since the table may only name arrays already declared. The exit status is 2 for too few
// arguments, 1 for a file it cannot read or write.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.h IMAGE...\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "velkor-embed-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream out(&file);
    out << "// Made from the program's icon images by velkor-embed-icon at build time.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace res {\n\n"
           "struct IconImage {\n"
           "    int width, height;\n"
           "    const std::uint32_t* argb;  // 0xAARRGGBB, not premultiplied, row after row from the top\n"
           "};\n\n";
    QString table;
    for (int i = 2; i < argc; ++i) {
        // Converting a null image gives a null image, so the one check below catches a failed load
        // too.
        const QImage image = QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            std::fprintf(stderr, "velkor-embed-icon: cannot read %s\n", argv[i]);
            return 1;
        }
        const QString name = QStringLiteral("kIconPixels%1").arg(i - 2);
        out << "inline constexpr std::uint32_t " << name << "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // The count runs on across rows: 20 pixels wide, x 4 of row 1 is number 24 and starts
            // a new line.
            for (int x = 0; x < image.width(); ++x)
                out << ((y * image.width() + x) % 8 ? " " : "\n    ") << "0x"
                    << QStringLiteral("%1").arg(row[x], 8, 16, QLatin1Char('0')) << "u,";
        }
        out << "\n};\n";
        table += QStringLiteral("    {%1, %2, %3},\n").arg(image.width()).arg(image.height()).arg(name);
    }
    out << "\ninline constexpr IconImage kProgramIconImages[] = {\n" << table << "};\n\n}  // namespace res\n";
    // Text is buffered until here, so a failed write may show in the file's error only after this.
    out.flush();
    return file.error() == QFileDevice::NoError ? 0 : 1;
}
