#pragma once

#include <QBasicTimer>
#include <QObject>

#include <chrono>

class QWidget;

namespace app {

// Lets a text field's caret blink only for a while after the last input, as
// GTK does: then it stays lit, and nothing wakes the program until the user acts.
// Input gives the blink back to the desktop's theme, so that a blink the desktop
// changes meanwhile is the one that comes back.
class CaretRest final : public QObject {
public:
    explicit CaretRest(std::chrono::milliseconds after);
    ~CaretRest() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void wake(QWidget* focused);

    std::chrono::milliseconds after_;
    bool resting_ = false;
    QBasicTimer rest_;
};

}  // namespace app
