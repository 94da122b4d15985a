#include "window_loader.h"

#include "accessibility.h"
#include "control_factories.h"
#include "fixed_frame.h"
#include "main_window_table.h"
#include "qt_conversions.h"
#include "readable_colours.h"
#include "table_window.h"
#include "window_icon_pixels.h"

#include "platform/window_title.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <span>
#include <vector>

namespace ui {
namespace {

Qt::WindowFlags windowFlags(const WindowSettings& settings)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (settings.systemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (settings.minimiseBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (settings.maximiseBox)
        flags |= Qt::WindowMaximizeButtonHint;
    if (settings.alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (!settings.taskbarButton)
        flags |= Qt::Tool;
    return flags;
}

// Integer division truncates toward zero, and a screen smaller than the window
// gives a negative edge that is kept.
QPoint centredOnPrimaryScreen(QSize window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = screen->geometry();
    return area.topLeft() + QPoint((area.width() - window.width()) / 2, (area.height() - window.height()) / 2);
}

// What the controls need of a fixed window's client, whatever the frame: room
// for the visible ones, the readouts aside (they show a value, and overhang the
// client by design).
QSize leastClient(std::span<const Entry> controls)
{
    QRect box;
    for (const Entry& c : controls)
        if (c.flags.has(Flag::Visible) && c.kind != Kind::TransparentLabel)
            box |= toQRect(c.rect);
    if (box.isEmpty())
        return {1, 1};
    return {box.right() + 1, box.bottom() + 1};
}

QIcon windowIcon(WindowIcon icon)
{
    if (icon != WindowIcon::Program)
        return {};
    // From pixels compiled in: reading an image file loads every image-format plugin.
    QIcon program;
    for (const res::IconImage& image : res::kProgramIconImages)
        program.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(image.argb), image.width,
            image.height, image.width * int(sizeof(std::uint32_t)), QImage::Format_ARGB32)));
    return program;
}

void closeOn(TableWindow& window, const QKeySequence& keys)
{
    auto* shortcut = new QShortcut(keys, &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
}

std::unique_ptr<TableWindow> createWindow(const WindowTable& table)
{
    const auto* settings = std::get_if<WindowSettings>(&table.window.settings);
    if (table.window.kind != Kind::Window || !settings)
        return nullptr;
    installTableWindowAccessibles();  // before any widget of the window is asked about
    auto window = std::make_unique<TableWindow>(table.bindings);
    window->setWindowFlags(windowFlags(*settings));
    window->setWindowTitle(toQString(settings->title));
    platform::keepTitleReadable(*window);  // as every manager reads it, in any locale
    window->setWindowIcon(windowIcon(settings->icon));
    window->setEnabled(!table.window.flags.has(Flag::Disabled));

    const QRect stored = toQRect(table.window.rect);
    const QPoint place = settings->placement == Placement::CentredOnPrimaryScreen
        ? centredOnPrimaryScreen(stored.size())
        : stored.topLeft();
    if (settings->resizable) {
        window->resize(stored.size());  // the client's size
        window->move(place);            // the frame's corner, before the native window exists
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        FixedPlace fixed{QRect(place, stored.size()), leastClient(table.controls)};  // the outer size
        if (settings->placement == Placement::CentredOnPrimaryScreen && screen)
            fixed.centredIn = screen->geometry();
        fitFixedWindow(*window, fixed);
    }

    keepTableColours(*window, kNoFill, settings->background);

    if (settings->escapeCloses)
        closeOn(*window, QKeySequence(Qt::Key_Escape));
    // The system menu's Close answers Alt+F4 even where no window manager takes it.
    if (settings->systemMenu)
        closeOn(*window, QKeySequence(Qt::AltModifier | Qt::Key_F4));
    return window;
}

// Tab stops in ascending tab order, ties in creation order.
void setTabOrder(std::span<const Entry> entries, const std::vector<QWidget*>& controls)
{
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].flags.has(Flag::TabStop))
            stops.push_back(i);
    std::stable_sort(stops.begin(), stops.end(),
        [&](std::size_t a, std::size_t b) { return entries[a].tabOrder < entries[b].tabOrder; });
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(controls[stops[i - 1]], controls[stops[i]]);
}

}  // namespace

std::unique_ptr<QWidget> loadWindow(WindowId id)
{
    for (const WindowRecord& record : windowRecords())
        if (record.id == id)
            return loadWindow(*record.table);
    return nullptr;
}

std::unique_ptr<QWidget> loadWindow(const WindowTable& table)
{
    // The window: hidden, in place, with its own settings.
    std::unique_ptr<TableWindow> window = createWindow(table);
    if (!window)
        return nullptr;

    // Its controls, in creation order; one that fails fails the whole window.
    std::vector<QWidget*> controls;
    controls.reserve(table.controls.size());
    for (const Entry& entry : table.controls) {
        QWidget* control = createControl(entry, *window, window->events());
        if (!control)
            return nullptr;
        controls.push_back(control);
    }
    setTabOrder(table.controls, controls);
    labelControlsByTheirRows(table.controls, controls);

    // Their visibility: they show with their hidden parent, and none takes activation.
    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i]->setVisible(table.controls[i].flags.has(Flag::Visible));

    // The first events: from here on handlers run, the created one first and to its end,
    // then one moved and one resized.
    EventRouter& events = window->events();
    events.open();
    events.deliver(u"", Event::Created);
    events.deliver(u"", Event::Moved);
    events.deliver(u"", Event::Resized);

    // The show: an ordinary one, which activates the window; nothing forces it to the front.
    if (table.window.flags.has(Flag::Visible))
        window->show();
    return window;
}

}  // namespace ui
