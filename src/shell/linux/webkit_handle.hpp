#pragma once
// The RAII aliases for the engine's own ref-counted types that are not GObjects; the GObject ones
// (views, contexts, JSC values) are GObjectPtr like any other.
#include <webkit2/webkit2.h>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using FeatureListPtr = Handle<WebKitFeatureList, webkit_feature_list_unref>;
using SoupHeadersPtr = Handle<SoupMessageHeaders, soup_message_headers_unref>;

}  // namespace shell::linux_shell
