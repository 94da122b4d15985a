#pragma once

#include "event_router.h"

#include <QWidget>

namespace ui {

// Holds a window's router in a base constructed before QWidget, so that it is
// destroyed after QWidget's destructor has deleted the controls routed to it.
class EventRouterHolder {
protected:
    explicit EventRouterHolder(std::span<const Binding> bindings)
        : events_(bindings)
    {
    }
    EventRouter events_;
};

// A top-level window built from a table. It turns the toolkit's own window events
// into table events; whether any of them does something is up to the event table.
class TableWindow final : private EventRouterHolder, public QWidget {
public:
    explicit TableWindow(std::span<const Binding> bindings);
    ~TableWindow() override;

    EventRouter& events() { return events_; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace ui
