#include "shell/hand_over_gate.hpp"

namespace shell {

void HandOverGate::note_input(Clock::time_point now)
{
    input_ = now;
}

bool HandOverGate::allows(Clock::time_point now)
{
    // A clock that went back (it should not, being steady) counts as no input.
    const bool recent = input_ && now >= *input_ && now - *input_ <= InputLasts;
    input_.reset();
    return recent;
}

}  // namespace shell
