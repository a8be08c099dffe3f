#pragma once
// Where the main window's navigations go (context/navigation_route.hpp): on in the window, out to
// the user's browser, or nowhere. The window never opens a second window.
#include "shell/result.hpp"
#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

Status attach_navigation_policy(ICoreWebView2* view);

}  // namespace shell::windows
