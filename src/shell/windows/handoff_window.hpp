#pragma once
// The first instance's hand-off window: an invisible top-level window that later launches find by
// class and title (a message-only window would be invisible to FindWindowW) and send their working
// directory and arguments to in one WM_COPYDATA.
#include <string>

#include "shell/facilities.hpp"
#include "shell/result.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {

// Registers the window class (once per process; a second registration fails harmlessly) and
// creates the window on the calling thread, which must be the event loop's: the handler runs there.
// A style that cannot be set is logged; the window still answers.
Result<UniqueWindow> create_handoff_window(const std::wstring& class_name, const std::wstring& title, App& app,
                                           SecondLaunchHandler handler);

}  // namespace shell::windows
