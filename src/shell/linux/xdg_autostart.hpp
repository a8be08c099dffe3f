#pragma once
// Start at login through an XDG autostart entry, "<registration name>.desktop".
#include <string>

namespace shell::linux_shell {

struct AutostartDirectories {
    std::string machine_wide;  // autostart/ under the first $XDG_CONFIG_DIRS entry, or /etc/xdg
    std::string per_user;      // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart
};

// Read from the environment; relative entries are ignored, as the base-directory rules say.
AutostartDirectories autostart_directories();

}  // namespace shell::linux_shell
