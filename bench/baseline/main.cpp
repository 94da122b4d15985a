// The reference the benchmark measures the program against: the same window, its
// twelve controls, texts and settings, written the plain way, with no table, no
// loader and no platform layer.
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QUrl>

#include <limits>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window.setWindowTitle(QStringLiteral("VelkorVIP版"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/baseline/velkor-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/baseline/velkor-32.png"), QSize(32, 32));
    window.setWindowIcon(icon);
    window.setFixedSize(261, 198);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.move((screen.width() - 261) / 2, (screen.height() - 198) / 2);
    QPalette face = window.palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    window.setPalette(face);

    auto label = [&](const QString& text, QRect place, QColor colour, bool fill) {
        auto* l = new QLabel(text, &window);
        l->setGeometry(place);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        p.setColor(QPalette::Window, p.color(QPalette::Button));
        l->setPalette(p);
        l->setAutoFillBackground(fill);
    };
    auto slider = [&](QRect place) {
        auto* s = new QSlider(Qt::Horizontal, &window);
        s->setGeometry(place);
        s->setRange(0, 50);
        s->setPageStep(5);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(1);
    };
    auto button = [&](const QString& text, QRect place) {
        auto* b = new QPushButton(text, &window);
        b->setGeometry(place);
        b->setAutoDefault(false);
    };

    label(QStringLiteral("查找进程："), {12, 11, 64, 24}, Qt::black, true);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({QStringLiteral("QQ.exe"), QStringLiteral("YY.exe"), QStringLiteral("CF.exe")});
    combo->setCurrentIndex(-1);
    combo->setEditText(QStringLiteral("QQ.exe"));
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->lineEdit()->setCursorPosition(0);
    combo->setGeometry(76, 13, 160, combo->sizeHint().height());
    slider({48, 46, 196, 16});
    label(QStringLiteral("CPU："), {10, 46, 38, 16}, Qt::black, true);
    label(QStringLiteral("频率："), {10, 74, 38, 16}, Qt::black, true);
    label(QStringLiteral("卡顿："), {10, 103, 38, 16}, Qt::black, true);
    slider({48, 74, 196, 16});
    slider({48, 103, 196, 16});
    label(QString(), {247, 45, 24, 16}, QColor(0, 0, 255), false);
    label(QString(), {247, 74, 24, 16}, QColor(0, 0, 255), false);
    button(QStringLiteral("开启加速"), {32, 136, 80, 24});
    button(QStringLiteral("高级设置"), {136, 135, 80, 24});

    QObject::connect(new QShortcut(Qt::Key_Escape, &window), &QShortcut::activated, &window, &QWidget::close);

    QDesktopServices::openUrl(QUrl(QStringLiteral("http://www.velkor.example/god/")));
    window.show();
    return app.exec();
}
