#pragma once
// The media controls as the host registers them: the program's name, its desktop entry, the
// station's logo as the player's picture, and handle_media_command for what the desktop asks.
#include <memory>

#include "shell/facilities.hpp"

namespace host {

std::unique_ptr<shell::Facility> make_media_controls_facility();

}  // namespace host
