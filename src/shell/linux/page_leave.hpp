#pragma once
// How the end closes the page: the view leaves it for an empty one, which runs the page's pagehide
// and unload handlers and hands what they store to the engine. A view destroyed with the page still
// in it runs none of them.
#include <webkit2/webkit2.h>

#include <chrono>

namespace shell::linux_shell {

// Loads about:blank and runs the main loop until it has loaded (or the page's process has ended)
// or `limit` has passed; whether the page was left in time.
bool leave_page(WebKitWebView* view, std::chrono::milliseconds limit);

}  // namespace shell::linux_shell
