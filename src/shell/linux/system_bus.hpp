#pragma once
// The system bus, where logind tells of the session's lock and the machine's sleep. GIO keeps one
// connection to it per process, so every watch asks g_bus_get for it; a bus that cannot be reached
// is said once, by whichever watch finds out first.
#include <glib.h>

namespace shell::linux_shell {

// Logs the first failure to reach the system bus; later ones add nothing. Main thread only.
void tell_system_bus_missing(const GError* error) noexcept;

}  // namespace shell::linux_shell
