#pragma once
// Activation tokens: the first launch's (from its environment) and a second launch's (through the
// hand-off) or the tray host's. The next focus request on a window uses the pending one, so the
// window manager lets the window come to the front; each token is used once.
#include <string>

namespace shell::linux_shell {

// Takes the launcher's token out of the environment (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID) and makes it the pending one. Call before GTK opens the display and before
// any child process starts: a spent token must not be inherited by engine processes or browsers.
void adopt_launch_activation_token();

// A token from another process: one that is not usable (is_usable_activation_token) is logged
// and dropped, and no token is pending then.
void set_pending_activation_token(std::string token);

// Returns the pending token and forgets it; empty when there is none.
std::string take_pending_activation_token();

// The end of start-up: a launch token that no window was shown with (a hidden start) still ends
// the desktop's launch feedback, and is not kept for a later show.
void finish_launch_feedback();

}  // namespace shell::linux_shell
