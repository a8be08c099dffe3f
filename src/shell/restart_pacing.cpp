#include "shell/restart_pacing.hpp"

#include <algorithm>

namespace shell {
namespace {

constexpr unsigned MostCounted = 16;  // far past the longest pause; keeps the count from wrapping

}  // namespace

std::chrono::seconds restart_pause(unsigned quick_ends)
{
    if (quick_ends == 0) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(1LL << std::min(quick_ends - 1, 5U)), timings::EngineLongestPause);
}

std::chrono::seconds RestartPacing::pause_after_end(std::chrono::steady_clock::duration lived)
{
    if (lived >= SettledAfter) quick_ends_ = 0;
    const auto pause = restart_pause(quick_ends_);
    quick_ends_ = std::min(quick_ends_ + 1, MostCounted);
    return pause;
}

}  // namespace shell
