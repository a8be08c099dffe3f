// The loop's one-shot timers on a real window and message queue: each fires once, a destroyed one
// never, and a callback may end its own timer and start the next one. Bursts of changes over them.
#include "shell/windows/loop_timers.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <vector>

#include "shell/windows/change_burst.hpp"
#include "shell/windows/message_wait.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {
namespace {

using namespace std::chrono_literals;

// A message-only window whose WM_TIMER goes to the table, as the loop's own window does.
class LoopTimersTest : public testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &LoopTimersTest::procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"LoopTimersTest";
        ::RegisterClassExW(&window_class);
        window_.reset(::CreateWindowExW(0, L"LoopTimersTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(window_);
        timers_.emplace(window_.get());
        current = &*timers_;
    }
    void TearDown() override
    {
        current = nullptr;
        timers_.reset();
    }

    std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> callback)
    {
        auto timer = timers_->start(delay, std::move(callback));
        EXPECT_TRUE(timer.has_value());
        return timer ? std::move(*timer) : nullptr;
    }
    // Dispatches the queue for a while whatever comes, to see what fires meanwhile.
    static void run_for(std::chrono::milliseconds time) { dispatch_messages_until([] { return false; }, time); }

    std::optional<LoopTimers> timers_;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_TIMER && current && current->fire(wparam)) return 0;
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    static inline LoopTimers* current = nullptr;
    UniqueWindow window_;
};

TEST_F(LoopTimersTest, FiresOnceInTheOrderOfTheirDelays)
{
    std::vector<int> fired;
    auto later = start(60ms, [&] { fired.push_back(2); });
    auto sooner = start(10ms, [&] { fired.push_back(1); });
    ASSERT_EQ(dispatch_messages_until([&] { return fired.size() == 2; }, 30s), WaitEnd::Done);
    run_for(200ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(LoopTimersTest, ADestroyedTimerNeverFires)
{
    bool cancelled_fired = false, kept_fired = false;
    auto cancelled = start(10ms, [&] { cancelled_fired = true; });
    auto kept = start(100ms, [&] { kept_fired = true; });
    cancelled.reset();
    ASSERT_EQ(dispatch_messages_until([&] { return kept_fired; }, 30s), WaitEnd::Done);
    EXPECT_FALSE(cancelled_fired);
}

TEST_F(LoopTimersTest, ACallbackMayReplaceItsOwnTimer)
{
    // As the host does: the running timer's holder is overwritten from inside its callback.
    std::unique_ptr<Timer> slot;
    int first = 0, second = 0;
    slot = start(10ms, [&] {
        ++first;
        slot = start(10ms, [&] {
            ++second;
            slot.reset();
        });
    });
    ASSERT_EQ(dispatch_messages_until([&] { return second == 1; }, 30s), WaitEnd::Done);
    run_for(200ms);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(LoopTimersTest, AnExceptionEndsInTheCallbackAndLaterTimersStillFire)
{
    bool after = false;
    auto throwing = start(10ms, [] { throw std::runtime_error("a timer's callback failed"); });
    auto next = start(50ms, [&] { after = true; });
    EXPECT_EQ(dispatch_messages_until([&] { return after; }, 30s), WaitEnd::Done);
}

TEST_F(LoopTimersTest, TimersOutlivedByTheirTableEndQuietly)
{
    bool fired = false;
    auto timer = start(10ms, [&] { fired = true; });
    timers_.reset();
    timer.reset();
    run_for(100ms);
    EXPECT_FALSE(fired);
}

TEST_F(LoopTimersTest, ABurstOfChangesIsToldOnceAndTheNextBurstAgain)
{
    int told = 0;
    ChangeBurst burst(50ms, [&] { ++told; });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(burst.changed(*timers_));
    ASSERT_EQ(dispatch_messages_until([&] { return told == 1; }, 30s), WaitEnd::Done);
    ASSERT_TRUE(burst.changed(*timers_));
    ASSERT_EQ(dispatch_messages_until([&] { return told == 2; }, 30s), WaitEnd::Done);
    run_for(200ms);
    EXPECT_EQ(told, 2);
}

TEST(LoopTimerDelay, FromOneSecondOnWholeSecondsRoundedUp)
{
    struct Case {
        std::chrono::milliseconds delay;
        UINT expected;
    };
    for (const auto& [delay, expected] : {Case{0ms, USER_TIMER_MINIMUM}, Case{250ms, 250}, Case{999ms, 999},
                                          Case{1000ms, 1000}, Case{1001ms, 2000}, Case{2500ms, 3000},
                                          Case{120000ms, 120000}})
        EXPECT_EQ(LoopTimers::timer_delay(delay), expected) << delay.count() << " ms";
}

}  // namespace
}  // namespace shell::windows
