#include "shell/hand_over_gate.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = shell::HandOverGate::Clock;

TEST(HandOverGate, OneHandOverPerInputShortlyAfterIt)
{
    const Clock::time_point t0{100s};
    // Each step: input at `input` (if any), then a hand-over asked for at `asked`.
    struct Step {
        const char* what;
        std::optional<Clock::duration> input;
        Clock::duration asked;
        bool allowed;
    } steps[] = {
        {"before any input", std::nullopt, 0s, false},
        {"at the moment of the press", 1s, 1s, true},
        {"a second one on the same press", std::nullopt, 1s + 1ms, false},
        {"at the end of the lead", 10s, 15s, true},
        {"just past it", 20s, 25s + 1ms, false},
        {"the press after a refusal is fresh", 30s, 31s, true},
        {"a clock that went back", 40s, 39s, false},
    };
    shell::HandOverGate gate;
    for (const auto& step : steps) {
        if (step.input) gate.note_input(t0 + *step.input);
        EXPECT_EQ(gate.allows(t0 + step.asked), step.allowed) << step.what;
    }
}

TEST(HandOverGate, LaterPressesRenewTheLeadButGiveNoSecondHandOver)
{
    const Clock::time_point t0{100s};
    shell::HandOverGate gate;
    gate.note_input(t0);
    gate.note_input(t0 + 4s);
    EXPECT_TRUE(gate.allows(t0 + 8s));  // five seconds after the last press, not the first
    EXPECT_FALSE(gate.allows(t0 + 8s));
}

}  // namespace
