#include "app/media_controls.hpp"

#include "app/ignored_failure.hpp"
#include "app/listener_intent.hpp"
#include "app/request_exit.hpp"
#include "app/tray.hpp"
#include "app/window_control.hpp"

namespace host {

bool presses_play_pause(shell::MediaCommand command, shell::PlaybackState state)
{
    const bool playing = state == shell::PlaybackState::Playing;
    switch (command) {
    case shell::MediaCommand::PlayPause: return true;
    case shell::MediaCommand::Play: return !playing;
    case shell::MediaCommand::Pause:
    case shell::MediaCommand::Stop: return playing;
    case shell::MediaCommand::Raise:
    case shell::MediaCommand::Quit: return false;
    }
    return false;
}

void handle_media_command(shell::App& app, shell::MediaCommand command)
{
    if (command == shell::MediaCommand::Raise) {
        show_main(app);
        return;
    }
    if (command == shell::MediaCommand::Quit) {
        request_exit(app, 0);
        return;
    }

    if (auto* intent = listener_intent(app)) {
        intent->listener_command(app, command);
        return;
    }
    auto* controls = app.facility<shell::MediaControls>(shell::MediaControlsName);
    const auto state = controls ? controls->playback_state() : shell::PlaybackState::Stopped;
    if (!presses_play_pause(command, state)) return;
    // The tray's own Play / Pause: the page's button, whether the window is shown or not.
    if (auto window = find_main_window(app))
        ignore_failure("Play / Pause from the media controls", window->eval(PlayPauseScript));
}

}  // namespace host
