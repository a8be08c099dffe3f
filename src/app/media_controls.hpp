#pragma once
// What the desktop's media controls ask for: the same Play / Pause as the tray's,
// pressed only when the desktop asks for a state the page is not in; Raise and Quit as the tray's
// Open and Quit.
#include "shell/app.hpp"
#include "shell/media_controls.hpp"

namespace host {

// Whether the page's Play / Pause has to be pressed for `command` while its media is in `state`.
bool presses_play_pause(shell::MediaCommand command, shell::PlaybackState state);

void handle_media_command(shell::App& app, shell::MediaCommand command);

}  // namespace host
