#include "control_factories.h"

#include "event_router.h"
#include "qt_conversions.h"
#include "readable_colours.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include <algorithm>
#include <limits>
#include <utility>

namespace ui {
namespace {

// A push button whose caption wraps onto further lines when it does not fit.
class WrappingButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.drawItemText(
            contents, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), caption, QPalette::ButtonText);
    }
};

// A slider whose ticks stay visible on a dark ground, with a plain one-pixel
// line around it where the table asks for one.
class TableSlider final : public QSlider {
public:
    TableSlider(bool border, QWidget* parent)
        : QSlider(Qt::Horizontal, parent)
        , border_(border)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QColor ground = beneath().color(QPalette::Window);
        if (tickPosition() == NoTicks || !isDarkGround(ground))
            QSlider::paintEvent(event);
        else
            paintTicksInTextColour(ground);
        if (!border_)
            return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    // The palette of what the ticks are drawn on: the window's, where the slider has
    // no fill of its own. Qt 6.8's GTK theme gives sliders a grey text of their own.
    const QPalette& beneath() const
    {
        return autoFillBackground() || !parentWidget() ? palette() : parentWidget()->palette();
    }

    // Workaround(Qt 6.4.2, 6.8.2): on a dark window Fusion draws the ticks 40% darker than the slider's window colour, 1.2:1, so they vanish; drawn apart, they get the readable text colour.
    // Around: QStyle::drawComplexControl's CC_Slider ticks (Fusion)
    // Stale: tests/tst_readable_colours.cpp "plainSliderTicksStillFaint" fails when it is no longer needed; "dark: " rows when it stops working
    void paintTicksInTextColour(QColor ground)
    {
        QStylePainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QStyle::SubControls parts[]
            = {QStyle::SC_SliderGroove, QStyle::SC_SliderTickmarks, QStyle::SC_SliderHandle};
        for (QStyle::SubControls part : parts) {
            QStyleOptionSlider pass = option;
            pass.subControls = part;
            if (part == QStyle::SC_SliderTickmarks) {
                const QColor ink = readableText(ground, beneath());
                for (int role = 0; role < QPalette::NColorRoles; ++role)
                    pass.palette.setColor(QPalette::ColorRole(role), ink);
            }
            painter.drawComplexControl(QStyle::CC_Slider, pass);
        }
    }

    bool border_;
};

// The combo box's field: a letter typed with Alt is a (missing) shortcut, not text.
class FieldLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const Qt::KeyboardModifiers chord = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
        if (chord == Qt::AltModifier && !event->text().isEmpty()) {
            event->ignore();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Adds a few pixels to every row of the style's own list delegate, drawing as it does.
class RowPaddingDelegate final : public QAbstractItemDelegate {
public:
    RowPaddingDelegate(QAbstractItemDelegate* styled, int extraHeight, QObject* parent)
        : QAbstractItemDelegate(parent)
        , styled_(styled)
        , extraHeight_(extraHeight)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        styled_->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return styled_->sizeHint(option, index) + QSize(0, extraHeight_);
    }
    bool editorEvent(
        QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        return styled_->editorEvent(event, model, option, index);
    }

private:
    QAbstractItemDelegate* styled_;
    int extraHeight_;
};

// Every control starts the same way: its table name, place and flags. Only
// kinds that can take the focus take it, and then only as a tab stop or by click.
template <class Widget, class... Args>
Widget* create(const Entry& entry, QWidget& window, bool focusable, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)..., &window);
    widget->setObjectName(toQString(entry.name));
    widget->setGeometry(toQRect(entry.rect));
    widget->setEnabled(!entry.flags.has(Flag::Disabled));
    widget->setFocusPolicy(!focusable        ? Qt::NoFocus
            : entry.flags.has(Flag::TabStop) ? Qt::StrongFocus
                                             : Qt::ClickFocus);
    return widget;
}

// Delivers the control's signal to the handler bound to the control's name and event.
template <class Widget, class Signal>
void routeSignal(Widget* widget, Signal signal, const EventRouter& events, const Entry& entry, Event event)
{
    QObject::connect(widget, signal, widget, [&events, name = entry.name, event] { events.deliver(name, event); });
}

void setColours(QWidget& widget, Colour foreground, Colour background)
{
    keepTableColours(widget, foreground, background);
    widget.setAutoFillBackground(background.source != Colour::Source::None);
}

QWidget* makeLabel(const Entry& entry, const TextSettings& settings, QWidget& window, const EventRouter&)
{
    auto* label = create<QLabel>(entry, window, false);
    label->setTextFormat(Qt::PlainText);
    label->setText(toQString(settings.text));
    label->setAlignment(toQtAlignment(settings.hAlign, settings.vAlign));
    label->setWordWrap(settings.wordWrap);
    setColours(*label, settings.foreground, settings.background);
    return label;
}

QWidget* makeButton(const Entry& entry, const ButtonSettings& settings, QWidget& window, const EventRouter& events)
{
    QPushButton* button
        = settings.wrapCaption ? create<WrappingButton>(entry, window, true) : create<QPushButton>(entry, window, true);
    button->setText(toQString(settings.text));
    button->setAutoDefault(false);
    button->setDefault(settings.isDefault);
    routeSignal(button, &QPushButton::clicked, events, entry, Event::Clicked);
    return button;
}

QWidget* makeComboBox(const Entry& entry, const ComboSettings& settings, QWidget& window, const EventRouter& events)
{
    auto* combo = create<QComboBox>(entry, window, true);
    combo->setLineEdit(new FieldLineEdit(combo));
    combo->setCompleter(nullptr);  // the field keeps what is typed, as typed
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Workaround(Qt 6.4.2): on Enter or when its field loses the focus the box makes the item matching the typed text current and reports it activated, where here an item is chosen only from the list.
    // Around: QComboBox's private slot on its field's QLineEdit::editingFinished
    // Stale: tests/tst_main_window.cpp "toolkitBoxStillPicksATypedItemOnLeaving" fails when it is no longer needed; "typedNameStaysText" rows when it stops working
    QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    for (std::u16string_view item : settings.items)
        combo->addItem(toQString(item));
    if (settings.sorted)
        combo->model()->sort(0);
    combo->setCurrentIndex(settings.selectedItem);
    combo->setEditText(toQString(settings.fieldText));

    QLineEdit* field = combo->lineEdit();
    field->setMaxLength(settings.maxLength > 0 ? settings.maxLength : std::numeric_limits<int>::max());
    field->setCursorPosition(0);
    field->deselect();

    setColours(*combo, settings.foreground, settings.background);
    combo->setAutoFillBackground(false);
    combo->view()->setPalette(combo->palette());
    combo->setItemDelegate(new RowPaddingDelegate(combo->itemDelegate(), settings.extraRowHeight, combo));
    // The table's height is the field and its dropped list together; the closed
    // field is as tall as the font makes it, and the list gets what is left.
    const int fieldHeight = combo->sizeHint().height();
    combo->resize(entry.rect.width, fieldHeight);
    const int rowHeight = std::max(1, combo->view()->sizeHintForRow(0));
    combo->setMaxVisibleItems(std::max(1, (settings.droppedHeight - fieldHeight) / rowHeight));

    routeSignal(combo, &QComboBox::activated, events, entry, Event::ItemChosen);
    return combo;
}

QWidget* makeSlider(const Entry& entry, const SliderSettings& settings, QWidget& window, const EventRouter& events)
{
    auto* slider = create<TableSlider>(entry, window, true, settings.border);
    slider->setRange(settings.minimum, settings.maximum);
    slider->setValue(settings.position);
    slider->setSingleStep(settings.lineSize);
    slider->setPageStep(settings.pageSize);
    slider->setTickInterval(settings.tickFrequency);
    slider->setTickPosition(settings.ticks == TickSide::Below ? QSlider::TicksBelow
            : settings.ticks == TickSide::Above               ? QSlider::TicksAbove
                                                              : QSlider::NoTicks);
    routeSignal(slider, &QSlider::valueChanged, events, entry, Event::PositionChanged);
    return slider;
}

using Factory = QWidget* (*)(const Entry&, QWidget&, const EventRouter&);

// A kind's factory, given the entry's settings once they are the kind's own; an
// entry with another kind's settings fails.
template <class Settings, QWidget* (*make)(const Entry&, const Settings&, QWidget&, const EventRouter&)>
QWidget* withSettings(const Entry& entry, QWidget& window, const EventRouter& events)
{
    const auto* settings = std::get_if<Settings>(&entry.settings);
    return settings ? make(entry, *settings, window, events) : nullptr;
}

struct KindFactory {
    Kind kind;
    Factory make;
};

constexpr KindFactory kFactories[] = {
    {Kind::Label, &withSettings<TextSettings, makeLabel>},
    {Kind::TransparentLabel, &withSettings<TextSettings, makeLabel>},
    {Kind::Button, &withSettings<ButtonSettings, makeButton>},
    {Kind::ComboBox, &withSettings<ComboSettings, makeComboBox>},
    {Kind::Slider, &withSettings<SliderSettings, makeSlider>},
};

}  // namespace

QWidget* createControl(const Entry& entry, QWidget& window, const EventRouter& events)
{
    for (const KindFactory& factory : kFactories)
        if (factory.kind == entry.kind)
            return factory.make(entry, window, events);
    return nullptr;
}

}  // namespace ui
