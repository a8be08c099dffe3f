#pragma once
// The pages' messaging entry point, window.__shell_ipc(key, args) -> Promise, in every frame of a
// browser view. Whether a request comes from a local page is decided here and by the engine,
// never by what the page sends; every request passes the access table before anything runs.
#include <webkit2/webkit2.h>

#include <string>

#include "context/app_identity.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

// Call before the view loads anything. The bridge lives as long as the view and assumes the view is
// the only one using its user content manager, as the engine environment arranges.
Status attach_ipc_bridge(WebKitWebView* view, std::string window_label, const context::AppIdentity& identity);

}  // namespace shell::linux_shell
