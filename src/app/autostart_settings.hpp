#pragma once
// How the start-at-login facility is configured: the program starts hidden at login.
#include <memory>

#include "shell/facilities.hpp"

namespace host {

// Launch arguments {"--hidden"}; no registration name, so the facility uses the product name.
shell::AutostartSettings autostart_settings();

// Inline so that code linking only the host routines never needs the platform backend.
inline std::unique_ptr<shell::Autostart> make_autostart_facility()
{
    return shell::make_autostart(autostart_settings());
}

}  // namespace host
