#pragma once
// Changes that come in bursts (an interface, then its addresses, then its routes), heard once when
// the burst is over: the first change starts a one-shot timer, the others until it fires join it.
#include <chrono>
#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "shell/windows/loop_timers.hpp"

namespace shell::windows {

class ChangeBurst {
public:
    ChangeBurst(std::chrono::milliseconds length, std::function<void()> over);
    // One change; the burst's end is told `length` after the first. False when no timer could be set.
    Status changed(LoopTimers& timers);

private:
    std::chrono::milliseconds length_;
    std::function<void()> over_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace shell::windows
