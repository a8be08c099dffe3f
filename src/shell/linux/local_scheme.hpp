#pragma once
// Routes every request for the local content scheme to serve_local_request.
#include <webkit2/webkit2.h>

namespace shell::linux_shell {

void register_local_scheme(WebKitWebContext* web_context);

}  // namespace shell::linux_shell
