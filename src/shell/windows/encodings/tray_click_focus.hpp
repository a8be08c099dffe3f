#pragma once
// Whether a left click on the tray icon finds the main window focused. A click in the notification
// area activates the taskbar first, so by the time the click reaches us the window has already
// lost the foreground: a window that lost it just before the click still counts as focused. A pure
// function over a millisecond clock, unit-tested on Linux.
#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/timings.hpp"

namespace shell::windows {

using timings::TrayClickDeactivationGrace;

// `in_foreground`: the window is the foreground window now. `last_deactivated_ms`: when it last
// lost activation, on the same clock as `now_ms` (GetTickCount64), or none.
bool focused_for_tray_click(bool in_foreground, std::optional<std::uint64_t> last_deactivated_ms, std::uint64_t now_ms);

}  // namespace shell::windows
