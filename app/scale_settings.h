#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The scale factors kept: well inside those the toolkit can lay a window out at
// (a hundredth to about a hundred; see docs/HACKING.md), so that a screen's own
// scale on top of one still leaves a window the toolkit can lay out.
inline constexpr double kLeastScale = 0.1;
inline constexpr double kGreatestScale = 10;

// QT_SCALE_FACTOR as it is, or none where the toolkit could not lay the window
// out at it (nor where it is no number, which the toolkit takes as 1 anyway).
std::optional<std::string> keptScaleFactor(std::string_view value);

// QT_SCREEN_SCALE_FACTORS ("1.5;2" or "name=1.5;other=2") with only the entries
// whose factor the toolkit can lay out; none where no entry is left. The toolkit
// skips an entry it cannot read the same way, so the ones after it move up.
std::optional<std::string> keptScreenScaleFactors(std::string_view value);

// Takes the scale settings the toolkit cannot lay out away from the environment,
// silently; before any thread runs, since the environment is then not shared.
class ScaleSettings {
public:
    ScaleSettings();
};

}  // namespace app
