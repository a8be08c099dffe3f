#pragma once
// The engine's controller: the browser view as a child of the main window, with the settings the
// program's window wants.
#include "shell/result.hpp"
#include "shell/windows/webview2/com_ptr.hpp"
#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

// Creates the view in `parent` and waits for it, dispatching the thread's messages meanwhile.
Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* environment, HWND parent);

// Black behind the page, no developer tools, no zoom by keyboard or wheel, and drops on the window
// left to the shell rather than opened as pages.
Status configure_controller(ICoreWebView2Controller* controller, ICoreWebView2* view);

}  // namespace shell::windows
