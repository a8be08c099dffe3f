#pragma once
// The media controls facility on Windows. The desktop's controls are not built here yet (the system
// media transport controls would be their place), so it publishes nothing; it still knows what the
// page plays, as the view last reported it, since the host's Play / Pause reads that to know which
// way the listener means it.
#include "shell/media_controls.hpp"
#include "shell/playback_events.hpp"

namespace shell::windows {

class PageMediaControls final : public MediaControls {
public:
    Status setup(App&) override { return {}; }
    PlaybackState playback_state() const override { return state_; }
    // Every playback event passes here before the host hears it.
    void follow(const PlaybackEvent& event);

private:
    PlaybackState state_ = PlaybackState::Stopped;
};

}  // namespace shell::windows
