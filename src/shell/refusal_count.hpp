#pragma once
// Logging of something refused again and again (a page's loop): the first refusal gets a line of its
// own at once, the ones after it are counted and told as one number at most once per interval, so
// that a page cannot fill the journal and a bug report still shows how often it tried.
#include <chrono>
#include <optional>

#include "shell/timings.hpp"

namespace shell {

class RefusalCount {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto Interval = std::chrono::duration_cast<Clock::duration>(timings::RefusalCountInterval);

    // A refusal at `now`. None: log it now, in a line of its own. Otherwise it was counted, and the
    // count is due at the time returned (call `take` then).
    std::optional<Clock::time_point> refused(Clock::time_point now);

    // The refusals counted since the last line; a line for them is written now (0: none to write).
    unsigned take(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_line_;
    unsigned counted_ = 0;
};

}  // namespace shell
