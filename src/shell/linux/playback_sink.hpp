#pragma once
// Where the backend's watches hand their playback events: the application, which passes them on
// to the host. Called on the main loop; it must not throw.
#include <functional>

#include "shell/playback_events.hpp"

namespace shell::linux_shell {

using PlaybackSink = std::function<void(const PlaybackEvent&)>;

}  // namespace shell::linux_shell
