#pragma once
// How the start page's hand-off to the station goes, as the host needs to know it to bring the
// radio back: a station page finished loading in the view (PlayerLoaded), or our start page gave
// up on the station and now shows its Try again button (StartPageGaveUp). The start page itself
// knows nothing of this: a script in an isolated world of ours watches its button.
#include <webkit2/webkit2.h>

#include "shell/linux/playback_sink.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

// Call before the view loads anything; the watch lives as long as the view.
Status attach_handoff_watch(WebKitWebView* view, PlaybackSink sink);

}  // namespace shell::linux_shell
