#include "shell/windows/change_burst.hpp"

#include <utility>

namespace shell::windows {

ChangeBurst::ChangeBurst(std::chrono::milliseconds length, std::function<void()> over)
    : length_(length), over_(std::move(over))
{
}

Status ChangeBurst::changed(LoopTimers& timers)
{
    if (timer_) return {};
    auto timer = timers.start(length_, [this] {
        // A change from inside `over_` starts the next burst.
        timer_.reset();
        over_();
    });
    if (!timer) return std::unexpected(timer.error());
    timer_ = std::move(*timer);
    return {};
}

}  // namespace shell::windows
