#pragma once
// A second launch whose running instance ends before it answers becomes the instance itself,
// instead of ending with nothing running. The same rounds on both platforms; what a claim and a
// hand-off are is the platform's business.
#include <optional>

#include "shell/instance_claim.hpp"

namespace shell {

// How a hand-off to the running instance ended.
enum class HandoffOutcome {
    Answered,      // the instance took it
    NoAnswer,      // reached, but no answer in time, or not sent: the instance is there
    Unreachable,   // no way to reach it: it may have just gone
    InstanceLeft,  // reached, then let go of without an answer: it has gone or is going
};

// Bounds the rounds: an instance that took over in the meantime is handed to in turn, and one that
// keeps cutting a launch off cannot keep it going for ever.
inline constexpr int TakeOverRounds = 3;
// How long a launch waits for a leaving instance to let go of its guard, in attempts a pause apart.
inline constexpr int ClaimAttempts = 40;

// claim() gives std::optional<the platform's claim>, empty while another instance holds the guard;
// hand_off() a HandoffOutcome; pause() waits between claim attempts. Empty: this launch has handed
// over (or has nothing to take over) and ends.
template <class Claim, class HandOff, class Pause>
auto claim_or_take_over(Claim claim, HandOff hand_off, Pause pause, IfInstanceLeaves if_it_leaves)
    -> decltype(claim())
{
    auto claimed = claim();
    for (int round = 1; !claimed; ++round) {
        const auto outcome = hand_off();
        const bool gone = outcome == HandoffOutcome::InstanceLeft || outcome == HandoffOutcome::Unreachable;
        if (!gone || if_it_leaves == IfInstanceLeaves::EndToo || round == TakeOverRounds) return {};
        // An instance that left lets go of its guard in a moment; one never reached is taken over
        // only when its guard is free already.
        const int attempts = outcome == HandoffOutcome::InstanceLeft ? ClaimAttempts : 1;
        for (int attempt = 1; !(claimed = claim()) && attempt < attempts; ++attempt) pause();
        if (!claimed && outcome == HandoffOutcome::Unreachable) return {};
    }
    return claimed;
}

}  // namespace shell
