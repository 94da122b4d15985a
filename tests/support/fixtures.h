// The small windows and controls the in-process tests build, each setting
// written out by name, and how a test reads where the focus is.
#pragma once

#include "platform/desktop.h"
#include "ui/window_table.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <string_view>

namespace fixtures {

// Takes the page request in place of the desktop, answering that it was handed
// over; every in-process test starts with it (page_requests.cpp), so that none
// starts the real opener, and a test's own recorder gives way to it again after.
inline void catchPageRequests()
{
    platform::testing::openAddress.set([](std::string_view, platform::WindowRef) { return true; });
}

// A plain top-level window: a system menu, a minimise box, a taskbar button,
// closed by Esc; fixed in size unless asked otherwise.
constexpr ui::WindowSettings window(ui::Placement placement, bool resizable = false)
{
    return {.title = u"fixture",
            .placement = placement,
            .resizable = resizable,
            .systemMenu = true,
            .minimiseBox = true,
            .maximiseBox = false,
            .taskbarButton = true,
            .alwaysOnTop = false,
            .icon = ui::WindowIcon::None,
            .background = ui::kButtonFace,
            .escapeCloses = true};
}

// 0 to 50 with ticks below, as the program's own sliders.
constexpr ui::SliderSettings slider(int position)
{
    return {.minimum = 0,
            .maximum = 50,
            .position = position,
            .lineSize = 1,
            .pageSize = 5,
            .tickFrequency = 1,
            .ticks = ui::TickSide::Below,
            .border = true};
}

inline constexpr std::u16string_view kItems[] = {u"one", u"two"};
// An editable box showing "one", nothing chosen.
inline constexpr ui::ComboSettings kCombo{.fieldText = u"one",
                                          .items = kItems,
                                          .selectedItem = -1,
                                          .sorted = false,
                                          .maxLength = 0,
                                          .droppedHeight = 100,
                                          .extraRowHeight = 1,
                                          .foreground = ui::rgb(0),
                                          .background = ui::rgb(0xFFFFFF)};

constexpr ui::ButtonSettings button(std::u16string_view caption)
{
    return {.text = caption, .isDefault = false, .wrapCaption = true};
}

// Black on the face colour, left and centred, on one line.
constexpr ui::TextSettings text(std::u16string_view t)
{
    return {.text = t,
            .foreground = ui::rgb(0),
            .background = ui::kButtonFace,
            .hAlign = ui::HAlign::Left,
            .vAlign = ui::VAlign::Centre,
            .wordWrap = false};
}

// The name the focus is known by: a combo box's field answers for the box.
// Empty when nothing has the focus.
inline QString focusedName()
{
    QWidget* focused = QApplication::focusWidget();
    while (focused && focused->objectName().isEmpty())
        focused = focused->parentWidget();
    return focused ? focused->objectName() : QString();
}

}  // namespace fixtures
