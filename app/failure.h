#pragma once

#include <string_view>

namespace app {

// The report as the design words it, lines ending in CR LF; the error box and the
// console turn them into the toolkit's own line breaks.
inline constexpr std::u16string_view kLoadFailureCaption = u"错误";
inline constexpr std::u16string_view kLoadFailureText = u"运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n";
inline constexpr int kLoadFailureExitCode = -1;

// Tells the user that the main window could not be built; gives the exit code.
int reportLoadFailure();

// Ends a start the toolkit cannot make (no display to be had, limits it cannot
// start under) as a failed load, told on the console, where no box can be shown.
[[noreturn]] void failStart();

}  // namespace app
