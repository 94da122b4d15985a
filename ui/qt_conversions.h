// Turning table values into the toolkit's types.
#pragma once

#include "window_table.h"

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringView>

namespace ui {

inline QString toQString(std::u16string_view text)
{
    return QStringView(text).toString();
}

inline QRect toQRect(Rect r)
{
    return {r.left, r.top, r.width, r.height};
}

// Button face is the toolkit's idea of the system's button colour.
inline QColor toQColor(Colour colour, const QPalette& system)
{
    switch (colour.source) {
    case Colour::Source::Rgb:
        return QColor::fromRgb(QRgb(colour.rgb));
    case Colour::Source::ButtonFace:
        return system.color(QPalette::Button);
    case Colour::Source::None:
        break;
    }
    return Qt::transparent;
}

inline Qt::Alignment toQtAlignment(HAlign h, VAlign v)
{
    const Qt::Alignment horizontal = h == HAlign::Left ? Qt::AlignLeft
        : h == HAlign::Right                           ? Qt::AlignRight
                                                       : Qt::AlignHCenter;
    const Qt::Alignment vertical = v == VAlign::Top ? Qt::AlignTop
        : v == VAlign::Bottom                       ? Qt::AlignBottom
                                                    : Qt::AlignVCenter;
    return horizontal | vertical;
}

}  // namespace ui
