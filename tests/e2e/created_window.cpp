// A fixed window placed by its frame's corner as plain Qt places one whose native
// window exists before the show and which is sized again after that: move(),
// winId(), setFixedSize(), show(). The desktop
// test sees where its frame lands, to tell whether the program's own placement
// before the show is still needed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("created window"));
    window.setFixedSize(261, 198);
    window.move(381, 285);  // the frame's corner, centred on 1024 x 768
    window.winId();
    window.setFixedSize(259, 177);  // sized again for the frame, as the program does
    window.show();
    return app.exec();
}
