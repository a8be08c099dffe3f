// The desktop's media controls are not built on Windows yet (the system media transport controls
// would be their place): the facility is there and publishes nothing.
#include "shell/media_controls.hpp"

namespace shell::windows {
namespace {

class NoMediaControls final : public MediaControls {
public:
    Status setup(App&) override { return {}; }
    PlaybackState playback_state() const override { return PlaybackState::Stopped; }
};

}  // namespace
}  // namespace shell::windows

namespace shell {

std::unique_ptr<MediaControls> make_media_controls(MediaControlsSettings)
{
    return std::make_unique<windows::NoMediaControls>();
}

}  // namespace shell
