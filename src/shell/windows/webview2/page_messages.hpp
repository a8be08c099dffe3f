#pragma once
// The pages' messaging entry point, window.__shell_ipc(key, args) -> Promise, in every frame, as on
// Linux: requests go through the top frame to the program, which checks the caller's access first.
#include "context/context.hpp"
#include "shell/result.hpp"
#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

// `window` is the view's parent, whose state the window commands read.
Status attach_page_messages(ICoreWebView2* view, HWND window, const context::Context& app_context);

}  // namespace shell::windows
