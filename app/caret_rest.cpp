#include "caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWidget>

namespace app {
namespace {

// A widget that takes text input shows a caret while it has the focus.
bool showsCaret(const QWidget* widget)
{
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

// No flash time of the program's own: the style hints answer with the theme's,
// as it is at each moment.
constexpr int kThemesOwn = -1;

}  // namespace

CaretRest::CaretRest(std::chrono::milliseconds after)
    : after_(after)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { wake(now); });
}

CaretRest::~CaretRest()
{
    if (resting_)
        QGuiApplication::styleHints()->setCursorFlashTime(kThemesOwn);
}

bool CaretRest::eventFilter(QObject*, QEvent* event)
{
    if (isInput(event->type()))
        wake(QApplication::focusWidget());
    return false;
}

// Input starts the caret blinking again and the wait for rest anew; with no
// caret on screen, or a desktop whose caret does not blink, there is nothing to wait for.
void CaretRest::wake(QWidget* focused)
{
    if (resting_) {
        resting_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(kThemesOwn);
    }
    if (showsCaret(focused) && QGuiApplication::styleHints()->cursorFlashTime() > 0)
        rest_.start(int(after_.count()), this);
    else
        rest_.stop();
}

void CaretRest::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != rest_.timerId())
        return QObject::timerEvent(event);
    rest_.stop();
    resting_ = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);  // a steady caret
}

}  // namespace app
