// The vocabulary of a window table: a window and its controls described as plain
// constant data. Nothing here knows the toolkit; the loader turns it into widgets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ui {

enum class Kind : std::uint8_t { Window, Label, Button, ComboBox, Slider, TransparentLabel };

enum class Flag : std::uint8_t { Visible = 1u << 0, Disabled = 1u << 1, TabStop = 1u << 2 };

// A set of one enumeration's flags, usable in constant tables: `Flag::Visible | Flag::TabStop`.
template <class Enum> class FlagSet {
    using Bits = std::underlying_type_t<Enum>;

public:
    constexpr FlagSet() = default;
    constexpr FlagSet(Enum flag)  // a single flag is a set of one
        : bits_(Bits(flag))
    {
    }

    constexpr bool has(Enum flag) const { return (bits_ & Bits(flag)) != 0; }
    friend constexpr FlagSet operator|(FlagSet a, FlagSet b) { return FlagSet(Bits(a.bits_ | b.bits_)); }
    friend constexpr bool operator==(FlagSet, FlagSet) = default;

private:
    constexpr explicit FlagSet(Bits bits)
        : bits_(bits)
    {
    }
    Bits bits_ = 0;
};

using Flags = FlagSet<Flag>;
constexpr Flags operator|(Flag a, Flag b)
{
    return Flags(a) | b;
}

struct Rect {
    int left, top, width, height;
};

// A colour is either a fixed RGB value, the system's button face, or no fill at all.
struct Colour {
    enum class Source : std::uint8_t { None, Rgb, ButtonFace } source;
    std::uint32_t rgb;  // 0xRRGGBB, used only with Source::Rgb
};
inline constexpr Colour rgb(std::uint32_t value)
{
    return {Colour::Source::Rgb, value};
}
inline constexpr Colour kButtonFace{Colour::Source::ButtonFace, 0};
inline constexpr Colour kNoFill{Colour::Source::None, 0};

enum class HAlign : std::uint8_t { Left, Centre, Right };
enum class VAlign : std::uint8_t { Top, Centre, Bottom };

// The events a window or control can raise; which of them do anything is the
// business of the event table alone.
enum class Event : std::uint8_t { Created, Moved, Resized, CloseQuery, Clicked, ItemChosen, PositionChanged };

enum class Placement : std::uint8_t { Stored, CentredOnPrimaryScreen };

enum class WindowIcon : std::uint8_t { None, Program };

struct WindowSettings {
    std::u16string_view title;
    Placement placement;
    // The entry's width and height: a fixed window's outer size, frame included,
    // and its place the frame's corner; a resizable window's place is its frame's
    // corner too, but its size is the client's, the frame left to the desktop, as
    // the user sizes it anyway.
    bool resizable;
    bool systemMenu;
    bool minimiseBox;
    bool maximiseBox;
    bool taskbarButton;
    bool alwaysOnTop;
    WindowIcon icon;  // large and small images of one icon group
    Colour background;
    bool escapeCloses;  // Esc with no Shift, Ctrl or Alt, from any control
};

struct TextSettings {  // labels, both plain and transparent
    std::u16string_view text;
    Colour foreground;
    Colour background;
    HAlign hAlign;
    VAlign vAlign;
    bool wordWrap;
};

struct ButtonSettings {
    std::u16string_view text;
    bool isDefault;
    bool wrapCaption;
};

struct ComboSettings {
    std::u16string_view fieldText;
    std::span<const std::u16string_view> items;
    int selectedItem;  // -1: none
    bool sorted;
    int maxLength;       // 0: no limit
    int droppedHeight;   // field and dropped list together
    int extraRowHeight;  // added to the style's row height in the list
    Colour foreground;
    Colour background;
};

enum class TickSide : std::uint8_t { None, Above, Below };

struct SliderSettings {
    int minimum, maximum, position;
    int lineSize, pageSize;
    int tickFrequency;
    TickSide ticks;
    bool border;  // a plain one-pixel line around the control
};

using KindSettings = std::variant<WindowSettings, TextSettings, ButtonSettings, ComboSettings, SliderSettings>;

struct Entry {
    Kind kind;
    std::u16string_view name;  // also the widget's object name; empty for the window itself
    Rect rect;                 // a control's is relative to the window's client area
    Flags flags;
    int tabOrder;
    KindSettings settings;
};

using Handler = void (*)();

struct Binding {
    std::u16string_view source;  // an entry's name; empty for the window
    Event event;
    Handler handler;
};

struct WindowTable {
    Entry window;
    std::span<const Entry> controls;  // in creation order
    std::span<const Binding> bindings;
};

using WindowId = std::uint32_t;

struct WindowRecord {
    WindowId id;
    const WindowTable* table;
};

}  // namespace ui
