#pragma once
// Start at login through an XDG autostart entry, "<registration name>.desktop".
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace shell::linux_shell {

struct AutostartDirectories {
    std::string machine_wide;  // autostart/ under the first $XDG_CONFIG_DIRS entry that is not the
                               // user's own, or /etc/xdg
    std::string per_user;      // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart
    // Every autostart folder the session reads, in the order in which an entry in one overrides
    // the entries of the same name in the later ones: per_user, then autostart/ under each
    // $XDG_CONFIG_DIRS entry (or /etc/xdg).
    std::vector<std::string> session_order;
};

// Whether a configuration folder is the user's rather than the machine's: under their home or their
// own configuration folder (wherever $XDG_CONFIG_HOME puts it), or, for anyone but root, owned by
// them (or creatable by them, when it does not exist yet).
bool users_own_folder(const std::string& folder, const std::string& home, const std::string& config_home, uid_t user);

// Read from the environment; relative entries are ignored, as the base-directory rules say.
AutostartDirectories autostart_directories(uid_t user = ::getuid());

}  // namespace shell::linux_shell
