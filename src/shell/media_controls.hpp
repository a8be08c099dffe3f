#pragma once
// The desktop's media controls (media keys, the panel's player): the program appears there as one
// player whose state follows the station's player page, and what the desktop asks for comes back to
// the host as a command, so that the host's own rules decide what it does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facilities.hpp"

namespace shell {

class App;

enum class PlaybackState { Stopped, Playing, Paused };
enum class MediaCommand { PlayPause, Play, Pause, Stop, Raise, Quit };

using MediaCommandHandler = std::function<void(App&, MediaCommand)>;

struct MediaControlsSettings {
    std::string identity;               // the player's name on the desktop
    std::string desktop_entry;          // the desktop entry's file name without ".desktop"
    std::string default_title;          // shown while the page names nothing itself
    std::vector<std::uint8_t> art_png;  // the player's picture; empty: none
    MediaCommandHandler on_command;
};

inline constexpr std::string_view MediaControlsName = "media controls";

class MediaControls : public Facility {
public:
    std::string_view name() const override { return MediaControlsName; }
    // What the player page's media is doing, as the shell last saw it; Stopped without a player page.
    virtual PlaybackState playback_state() const = 0;
};

// Implemented by the platform backend; a backend without media controls publishes nothing.
std::unique_ptr<MediaControls> make_media_controls(MediaControlsSettings settings);

}  // namespace shell
