#pragma once
// Activation tokens: the first launch's (from its environment), a second launch's (through the
// hand-off) and the tray host's. Each lets the window manager bring a window of ours to the front,
// and each is used once.
#include <string>

namespace shell::linux_shell {

// Takes the launcher's token out of the environment (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID) and keeps it when it is usable; returns what was kept. The session manager's
// DESKTOP_AUTOSTART_ID goes too. Call before GTK opens the display and before any child process
// starts: GTK 3 would read only DESKTOP_STARTUP_ID, and neither a spent token nor our session id
// may be inherited by engine processes or browsers.
std::string adopt_launch_activation_token();

// Gives the kept launch token to GDK once the display is open: the first window shown ends the
// launch feedback with it and, on Wayland, takes the focus with it.
void hand_launch_activation_token_to_display();

// The end of start-up: when no window was shown (a hidden start), the launch feedback ends now.
void finish_launch_feedback();

// A token from another process for the next focus request: one that is not usable
// (is_usable_activation_token) is logged and dropped, and no token is pending then; an empty one
// means none.
void set_pending_activation_token(std::string token);

// Returns the pending token and forgets it; empty when there is none.
std::string take_pending_activation_token();

}  // namespace shell::linux_shell
