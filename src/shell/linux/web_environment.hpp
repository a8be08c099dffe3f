#pragma once
// The browser engine's environment for the main window: a persistent profile named by the
// application identifier (or none at all for an incognito window), the local content scheme,
// autoplay, languages and settings; the web process in the engine's bubblewrap sandbox where the
// system allows one.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "context/context.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

struct WebEnvironment {
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitSettings> settings;
    GObjectPtr<WebKitWebsitePolicies> policies;
    GObjectPtr<WebKitUserContentManager> content;
};

// `sandboxed`: whether the web process runs in the engine's sandbox (SandboxProbe's verdict).
Result<WebEnvironment> create_web_environment(const context::Context& app_context, bool sandboxed);

// "en_US.UTF-8" -> "en-US"; "C" and "POSIX" give nothing.
std::string locale_to_language_tag(std::string_view locale);

}  // namespace shell::linux_shell
