#include "table_window.h"

#include "platform/window_gone.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>

namespace ui {

TableWindow::TableWindow(std::span<const Binding> bindings)
    : EventRouterHolder(bindings)
{
    // A window another client destroys is closed as the user closes it.
    platform::watchNativeWindowGone(*this, [this] { close(); });
}

TableWindow::~TableWindow()
{
    // The controls die after this body, while the router still lives; their last
    // signals must reach no handler.
    events_.end();
}

// The loader delivers the first move and resize itself; the toolkit's own copies
// of those, sent when the window is first shown, are not the user's doing.
void TableWindow::moveEvent(QMoveEvent* event)
{
    if (event->spontaneous())
        events_.deliver(u"", Event::Moved);
}

void TableWindow::resizeEvent(QResizeEvent* event)
{
    if (event->spontaneous())
        events_.deliver(u"", Event::Resized);
}

// Handlers are told of the close but cannot refuse it.
void TableWindow::closeEvent(QCloseEvent* event)
{
    events_.deliver(u"", Event::CloseQuery);
    event->accept();
}

}  // namespace ui
