#include "shell/windows/media_controls.hpp"

namespace shell::windows {

void PageMediaControls::follow(const PlaybackEvent& event)
{
    if (event.kind == PlaybackEventKind::Media) state_ = event.media.state;
    // The page is gone with its engine; a new one reports from Stopped on.
    if (event.kind == PlaybackEventKind::EngineGone) state_ = PlaybackState::Stopped;
}

}  // namespace shell::windows

namespace shell {

std::unique_ptr<MediaControls> make_media_controls(MediaControlsSettings)
{
    return std::make_unique<windows::PageMediaControls>();
}

}  // namespace shell
