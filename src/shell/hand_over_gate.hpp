#pragma once
// Whether a page may hand something to the desktop now (an address to the browser, a download): only
// when the listener's own input led to it. A page that runs by itself, in a window hidden in the tray,
// must not open browser tabs, however often it clicks its own links.
//
// Input is a press of a key or button on the view (a script in the page can make neither), or a
// navigation the engine saw come from one. Each input lets one hand-over through, and only this soon
// after it, so that one click does not open the way for a page's loop.
#include <chrono>
#include <optional>

#include "shell/timings.hpp"

namespace shell {

class HandOverGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto InputLasts = timings::InputLeadsToHandOver;

    // The listener pressed a key or a button on the view at `now`.
    void note_input(Clock::time_point now);

    // Whether a hand-over asked for at `now` follows the listener's input; an allowed one uses it up.
    bool allows(Clock::time_point now);

private:
    std::optional<Clock::time_point> input_;  // none: no input, or it was used
};

}  // namespace shell
