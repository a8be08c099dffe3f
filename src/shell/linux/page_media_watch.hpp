#pragma once
// What the station's player page's media is doing, seen from a script in an isolated script world
// of our own in the view's top frame, and from the engine, which hears what that script cannot see
// (a detached `new Audio()`, Web Audio, a frame). The page can neither reach that world nor its
// channel to us; what it could fake (events) only makes the script look again at the elements'
// real state. The same script, in every frame, takes the page's media-session actions, so that the
// engine's own media controls ask us instead of pausing an element behind the player's back.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/linux/playback_sink.hpp"
#include "shell/media_controls.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

struct PageMedia {
    PlaybackState state = PlaybackState::Stopped;
    std::string title;  // the page's media-session title; empty when it sets none
    friend bool operator==(const PageMedia&, const PageMedia&) = default;
};

using PageMediaListener = std::function<void(const PageMedia&)>;
// Play, Pause or Stop as the engine's media controls asked the station's page for it.
using PageMediaCommandListener = std::function<void(MediaCommand)>;

// The one listener (the media controls, while they exist); main thread only. It is told every
// change, also the return to Stopped when the page goes; the state is Playing whenever the engine
// says the view is audible.
void set_page_media_listener(PageMediaListener listener, PageMediaCommandListener commands);

// Call before the view loads anything; the watch lives as long as the view. Besides the listener
// above, it tells `sink` every change of the page's MediaReport as a Media event, and one for each
// new document (Stopped, whether its navigation was the listener's own).
Status attach_page_media_watch(WebKitWebView* view, PlaybackSink sink);

}  // namespace shell::linux_shell
