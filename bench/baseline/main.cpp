// The reference the benchmark measures the program against: the same window, its
// twelve controls, texts and settings and its icon, written the tightest plain
// way: one main(), no table, no loader, no platform layer; the icon loaded from
// its image files, the page started with posix_spawnp and reaped on SIGCHLD.
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyledItemDelegate>

#include <cerrno>
#include <csignal>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The plain slider with the one-pixel line the window's sliders have.
class BorderedSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QSlider::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The dropped list's rows are a pixel taller than the style makes them.
class PaddedRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
    }
};

void reapChildren(int)
{
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
    errno = saved;
}

void openPage(const char* address)
{
    struct sigaction reaper { };
    reaper.sa_handler = &reapChildren;
    reaper.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &reaper, nullptr);
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(address), nullptr};
    pid_t pid = 0;
    posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
}

}  // namespace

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
        auto* l = new QLabel(&window);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setGeometry(place);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
        l->setAutoFillBackground(fill);
    };
    auto slider = [&](QRect place) {
        auto* s = new BorderedSlider(Qt::Horizontal, &window);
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
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({QStringLiteral("QQ.exe"), QStringLiteral("YY.exe"), QStringLiteral("CF.exe")});
    combo->setCurrentIndex(-1);
    combo->setEditText(QStringLiteral("QQ.exe"));
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->lineEdit()->setCursorPosition(0);
    QPalette white = combo->palette();
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Text, Qt::black);
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    combo->setPalette(white);
    combo->view()->setPalette(white);
    combo->setItemDelegate(new PaddedRows(combo));
    // The field and its dropped list share 160 pixels.
    const int fieldHeight = combo->sizeHint().height();
    combo->setGeometry(76, 13, 160, fieldHeight);
    combo->setMaxVisibleItems(std::max(1, (160 - fieldHeight) / std::max(1, combo->view()->sizeHintForRow(0))));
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

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::AltModifier | Qt::Key_F4)})
        QObject::connect(new QShortcut(keys, &window), &QShortcut::activated, &window, &QWidget::close);

    openPage("http://www.velkor.example/god/");
    window.show();
    return app.exec();
}
