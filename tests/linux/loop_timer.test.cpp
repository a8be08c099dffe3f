#include "shell/linux/loop_timer.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "run_until.hpp"

using namespace std::chrono_literals;
using shell::linux_shell::start_loop_timer;

namespace {

TEST(LoopTimer, FiresOnceAndMayDestroyItselfInItsCallback)
{
    int fired = 0;
    std::unique_ptr<shell::Timer> timer;
    timer = start_loop_timer(5ms, [&] {
        ++fired;
        timer.reset();  // the host replaces its timer from inside the callback
    });
    ASSERT_TRUE(run_until([&] { return fired > 0; }));
    EXPECT_EQ(timer, nullptr);
    // A second, later timer firing proves the first did not fire again in between.
    bool later = false;
    auto witness = start_loop_timer(50ms, [&] { later = true; });
    ASSERT_TRUE(run_until([&] { return later; }));
    EXPECT_EQ(fired, 1);
}

TEST(LoopTimer, DestroyedBeforeItFiresNeverCalls)
{
    bool cancelled_fired = false, witness_fired = false;
    auto cancelled = start_loop_timer(5ms, [&] { cancelled_fired = true; });
    auto witness = start_loop_timer(50ms, [&] { witness_fired = true; });
    cancelled.reset();
    ASSERT_TRUE(run_until([&] { return witness_fired; }));
    EXPECT_FALSE(cancelled_fired);
    witness.reset();  // after it fired: nothing left to cancel
}

TEST(LoopTimer, ExceptionFromItsCallbackEndsThere)
{
    bool fired = false;
    auto timer = start_loop_timer(1ms, [&] {
        fired = true;
        throw std::runtime_error("a failing step");
    });
    ASSERT_TRUE(run_until([&] { return fired; }));
}

}  // namespace
