#pragma once
// The local origin on WebView2: requests for http://nest.localhost are answered from the asset
// bundle instead of the network.
#include "shell/result.hpp"
#include "shell/windows/webview2/com_ptr.hpp"
#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

// Routes every request of the view for the local origin, from any frame or worker, to
// context::serve_local_request.
Status serve_local_origin(ICoreWebView2* view, const ComPtr<ICoreWebView2Environment>& environment);

}  // namespace shell::windows
