#pragma once

namespace ui {

// The address the main window asks the desktop to open once it has been created.
inline constexpr char kHomePageAddress[] = "http://www.velkor.example/god/";

void onMainWindowCreated();

}  // namespace ui
