#pragma once
// Nothing a page asks the engine for is granted: location, notifications, camera and microphone,
// the clipboard, pointer lock, device lists, storage access, and any kind a later engine adds. The
// player needs none of them, and the window may sit hidden in the tray with nobody to ask. Each
// kind is logged the first time a page asks for it.
#include <webkit2/webkit2.h>

namespace shell::linux_shell {

// Call before the view loads anything; the policy lives as long as the view.
void attach_permission_policy(WebKitWebView* view);

}  // namespace shell::linux_shell
