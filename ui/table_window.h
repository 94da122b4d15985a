#pragma once

#include "event_router.h"

#include <QWidget>

namespace ui {

// A top-level window built from a table. It turns the toolkit's own window events
// into table events; whether any of them does something is up to the event table.
class TableWindow final : public QWidget {
public:
    explicit TableWindow(std::span<const Binding> bindings);
    ~TableWindow() override;

    EventRouter& events() { return events_; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    EventRouter events_;
};

}  // namespace ui
