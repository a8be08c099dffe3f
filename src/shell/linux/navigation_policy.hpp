#pragma once
// Keeps the main view on the station's site and the local pages. A link the user follows elsewhere,
// and every request for a new window, goes to the user's default browser (e-mail and phone links to
// the desktop's handler for them); the view stays where it is. Nothing is downloaded: a web address
// the engine would save goes to the browser, anything else is refused. Only the listener's own input
// hands anything over: what a page asks for by itself is refused, and told in the log sparingly.
#include <webkit2/webkit2.h>

namespace shell::linux_shell {

// Call before the view loads anything; the policy lives as long as the view.
void attach_navigation_policy(WebKitWebView* view);

}  // namespace shell::linux_shell
