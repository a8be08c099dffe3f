#include "shell/refusal_count.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = shell::RefusalCount::Clock;

TEST(RefusalCount, FirstRefusalAtOnceThenOneCountPerInterval)
{
    const Clock::time_point t0{1000s};
    shell::RefusalCount count;
    EXPECT_EQ(count.refused(t0), std::nullopt);
    // A loop: every refusal after the first is counted, all due when the interval since the line ends.
    for (int i = 1; i <= 99; ++i) EXPECT_EQ(count.refused(t0 + i * 10ms), t0 + 30s) << i;
    EXPECT_EQ(count.take(t0 + 30s), 99u);
    EXPECT_EQ(count.take(t0 + 30s), 0u);  // said once
    // Still trying: the next count is due an interval after the count's line, not the first one.
    EXPECT_EQ(count.refused(t0 + 31s), t0 + 60s);
    EXPECT_EQ(count.refused(t0 + 59s), t0 + 60s);
    EXPECT_EQ(count.take(t0 + 60s), 2u);
    // Quiet for an interval: the next refusal gets a line of its own again.
    EXPECT_EQ(count.refused(t0 + 90s), std::nullopt);
    EXPECT_EQ(count.take(t0 + 95s), 0u);
}

TEST(RefusalCount, RefusalsWhileACountIsOverdueJoinIt)
{
    // The timer for the count may fire late; nothing is told twice or lost meanwhile.
    const Clock::time_point t0{1000s};
    shell::RefusalCount count;
    EXPECT_EQ(count.refused(t0), std::nullopt);
    EXPECT_EQ(count.refused(t0 + 1s), t0 + 30s);
    EXPECT_EQ(count.refused(t0 + 45s), t0 + 30s);  // overdue, not a line of its own
    EXPECT_EQ(count.take(t0 + 46s), 2u);
    EXPECT_EQ(count.refused(t0 + 47s), t0 + 76s);
}

}  // namespace
