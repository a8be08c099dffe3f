#pragma once
// What the shell tells the host about the station's playback and about the machine under it, so
// that the host's own rules can bring the radio back when the sound stops for a reason that is not
// the listener's. The backends only report; the host decides, and acts through the main window
// (load_start_page, the player's button) and its timers.
#include <functional>

#include "shell/media_controls.hpp"

namespace shell {

class App;

enum class PlaybackEventKind {
    Media,            // the player page's media changed, or a new document replaced it: see `media`
    PlayerLoaded,     // a page of the station's site finished loading in the main window
    StartPageGaveUp,  // the start page could not reach the station and now waits for its Try again
    EngineGone,       // the engine's process behind the page ended; the shell loads the start page again
    NetworkChanged,   // an address, a route or a link of the machine changed
    Resumed,          // the machine woke from sleep
};

struct MediaReport {
    // What the page's media elements show; Playing also while the engine hears the page.
    PlaybackState state = PlaybackState::Stopped;
    // Sound comes out: an element the page shows plays and its time moves on (a muted player still
    // plays); for sound no element shows, the engine hears the page. False while an element waits
    // for data or hangs, has failed or has ended.
    bool sounding = false;
    // The change followed the listener's own input in the page (a click, a key, a link they
    // followed); the host's own presses never count here, since it knows them itself.
    bool by_listener = false;
    friend bool operator==(const MediaReport&, const MediaReport&) = default;
};

struct PlaybackEvent {
    PlaybackEventKind kind;
    MediaReport media;  // only for Media
};

// Runs on the event loop; a backend without a source for an event never sends it.
using PlaybackEventHandler = std::function<void(App&, const PlaybackEvent&)>;

}  // namespace shell
