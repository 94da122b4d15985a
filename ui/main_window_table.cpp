#include "main_window_table.h"

#include "main_window_events.h"

namespace ui {
namespace {

using enum Flag;

// Settings shared by every control of a kind; only the text differs.
constexpr TextSettings label(std::u16string_view text)
{
    return {text, rgb(0x000000), kButtonFace, HAlign::Left, VAlign::Centre, false};
}
constexpr TextSettings transparentLabel(std::u16string_view text)
{
    return {text, rgb(0x0000FF), kNoFill, HAlign::Left, VAlign::Centre, false};
}
constexpr ButtonSettings button(std::u16string_view text)
{
    return {text, /*isDefault*/ false, /*wrapCaption*/ true};
}
// clang-format off
constexpr SliderSettings kSlider{
    // min max pos line page tick-freq ticks          border
    0, 50, 0, 1, 5, 1, TickSide::Below, true,
};
// clang-format on

constexpr std::u16string_view kProcessNames[] = {u"QQ.exe", u"YY.exe", u"CF.exe"};

constexpr ComboSettings kProcessChooser{
    .fieldText = u"QQ.exe",
    .items = kProcessNames,
    .selectedItem = -1,
    .sorted = false,
    .maxLength = 0,
    .droppedHeight = 160,
    .extraRowHeight = 1,
    .foreground = rgb(0x000000),
    .background = rgb(0xFFFFFF),
};

constexpr WindowSettings kMainWindowSettings{
    .title = u"VelkorVIP版",
    .placement = Placement::CentredOnPrimaryScreen,
    .resizable = false,
    .systemMenu = true,
    .minimiseBox = true,
    .maximiseBox = false,
    .taskbarButton = true,
    .alwaysOnTop = false,
    .icon = WindowIcon::Program,
    .background = kButtonFace,
    .escapeCloses = true,
};

// clang-format off
constexpr Entry kMainControls[] = {
    // kind                   name                      left top  w    h    flags              tab  settings
    {Kind::Label,            u"标签1",                 {12,  11,  64,  24}, Visible,           0, label(u"查找进程：")},
    {Kind::ComboBox,         u"组合框1",               {76,  13, 160,  20}, Visible | TabStop, 0, kProcessChooser},
    {Kind::Slider,           u"滑块条_游戏速度",       {48,  46, 196,  16}, Visible | TabStop, 0, kSlider},
    {Kind::Label,            u"标签4",                 {10,  46,  38,  16}, Visible,           0, label(u"CPU：")},
    {Kind::Label,            u"标签2",                 {10,  74,  38,  16}, Visible,           0, label(u"频率：")},
    {Kind::Label,            u"标签3",                 {10, 103,  38,  16}, Visible,           0, label(u"卡顿：")},
    {Kind::Slider,           u"滑块条_攻击速度",       {48,  74, 196,  16}, Visible | TabStop, 0, kSlider},
    {Kind::Slider,           u"滑块条_魔法速度",       {48, 103, 196,  16}, Visible | TabStop, 0, kSlider},
    {Kind::TransparentLabel, u"透明标签_当前游戏速度", {247, 45,  24,  16}, Visible,           0, transparentLabel(u"")},
    {Kind::TransparentLabel, u"透明标签_当前攻击速度", {247, 74,  24,  16}, Visible,           0, transparentLabel(u"")},
    {Kind::Button,           u"按钮1",                 {32, 136,  80,  24}, Visible | TabStop, 0, button(u"开启加速")},
    {Kind::Button,           u"按钮2",                 {136, 135, 80,  24}, Visible | TabStop, 0, button(u"高级设置")},
};
// clang-format on

// The one behaviour of the window; every other event finds no row and does nothing.
constexpr Binding kMainBindings[] = {
    // source  event           handler
    {u"", Event::Created, &onMainWindowCreated},
};

// The stored place (50, 50) is kept as data but unused: the window is centred.
constexpr WindowTable kMainWindow{
    .window = {Kind::Window, u"", {50, 50, 261, 198}, Visible, 0, kMainWindowSettings},
    .controls = kMainControls,
    .bindings = kMainBindings,
};

constexpr WindowRecord kWindowRecords[] = {
    {kMainWindowId, &kMainWindow},
};

}  // namespace

std::span<const WindowRecord> windowRecords()
{
    return kWindowRecords;
}

}  // namespace ui
