#include "shell/refusal_count.hpp"

namespace shell {

std::optional<RefusalCount::Clock::time_point> RefusalCount::refused(Clock::time_point now)
{
    // After a quiet interval a refusal is news again.
    if (counted_ == 0 && (!last_line_ || now - *last_line_ >= Interval)) {
        last_line_ = now;
        return std::nullopt;
    }
    ++counted_;
    return *last_line_ + Interval;
}

unsigned RefusalCount::take(Clock::time_point now)
{
    const unsigned counted = counted_;
    counted_ = 0;
    if (counted > 0) last_line_ = now;
    return counted;
}

}  // namespace shell
