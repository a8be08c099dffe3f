#pragma once
// What the station's player page's media is doing, seen from a script in an isolated script world
// of our own in the view's top frame. The page can neither reach that world nor its channel to us;
// what it could fake (events) only makes the script look again at the elements' real state.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/media_controls.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

struct PageMedia {
    PlaybackState state = PlaybackState::Stopped;
    std::string title;  // the page's media-session title; empty when it sets none
    friend bool operator==(const PageMedia&, const PageMedia&) = default;
};

using PageMediaListener = std::function<void(const PageMedia&)>;

// The one listener (the media controls, while they exist); main thread only. It is told every
// change, also the return to Stopped when the page goes.
void set_page_media_listener(PageMediaListener listener);

// Call before the view loads anything; the watch lives as long as the view.
Status attach_page_media_watch(WebKitWebView* view);

}  // namespace shell::linux_shell
