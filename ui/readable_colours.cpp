#include "readable_colours.h"

#include "qt_conversions.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>

namespace ui {
namespace {

double relativeLuminance(QColor colour)
{
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The palette the widget would have without the table's colours: its parent's
// for a control, the application's for a window.
QPalette inheritedPalette(const QWidget& widget)
{
    return widget.isWindow() || !widget.parentWidget() ? QApplication::palette(&widget)
                                                       : widget.parentWidget()->palette();
}

void applyTableColours(QWidget& widget, Colour text, Colour fill)
{
    const QPalette inherited = inheritedPalette(widget);
    QPalette palette = widget.palette();
    const QColor ground
        = fill.source == Colour::Source::None ? inherited.color(QPalette::Window) : toQColor(fill, inherited);
    if (fill.source != Colour::Source::None) {
        palette.setColor(QPalette::Window, ground);
        if (!widget.isWindow())
            palette.setColor(QPalette::Base, ground);
    }
    if (text.source != Colour::Source::None) {
        const QColor wanted = toQColor(text, inherited);
        const QColor readable
            = contrastRatio(wanted, ground) >= kReadableContrast ? wanted : readableText(ground, inherited);
        palette.setColor(QPalette::WindowText, readable);
        palette.setColor(QPalette::Text, readable);
    }
    widget.setPalette(palette);  // the same colours again change nothing and send no event
}

// Puts the colours back whenever the widget's palette changes under them.
class TableColours final : public QObject {
public:
    TableColours(QWidget& widget, Colour text, Colour fill)
        : QObject(&widget)
        , text_(text)
        , fill_(fill)
    {
        widget.installEventFilter(this);
        applyTableColours(widget, text_, fill_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            applyTableColours(static_cast<QWidget&>(*watched), text_, fill_);
        return false;
    }

private:
    Colour text_;
    Colour fill_;
};

}  // namespace

double contrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableText(QColor ground, const QPalette& palette)
{
    const QColor own = palette.color(QPalette::WindowText);
    const QColor application = QApplication::palette().color(QPalette::WindowText);
    return contrastRatio(application, ground) > contrastRatio(own, ground) ? application : own;
}

bool isDarkGround(QColor ground)
{
    return contrastRatio(Qt::black, ground) < kReadableContrast;
}

void keepTableColours(QWidget& widget, Colour text, Colour fill)
{
    new TableColours(widget, text, fill);
}

}  // namespace ui
