#pragma once
// How soon to start again a browser engine process that ended: at once the first time, then after a
// pause that doubles with every end that follows quickly, so that a page or an engine that keeps
// dying never spins the machine. A process that ran for a while died of something new.
#include <chrono>

#include "shell/timings.hpp"

namespace shell {

// The pause before the next start after `quick_ends` ends in a row: 0, 1, 2, 4 ... 32 s.
std::chrono::seconds restart_pause(unsigned quick_ends);

class RestartPacing {
public:
    // A run this long resets the count: its end is not part of a series.
    static constexpr auto SettledAfter = timings::EngineSettledAfter;

    // An end seen `lived` after the last start: the pause to wait before the next start.
    std::chrono::seconds pause_after_end(std::chrono::steady_clock::duration lived);

private:
    unsigned quick_ends_ = 0;
};

}  // namespace shell
