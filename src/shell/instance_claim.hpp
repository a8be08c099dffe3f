#pragma once
// The single-instance guard's first step, taken by the launcher before the GUI libraries are
// loaded, so that a second launch hands over and ends within milliseconds.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// What the claim could not do. The launcher has no log of its own: the GUI's facility logs these.
struct ClaimWarning {
    std::string_view operation;
    Error error;
};

// The first instance's hold on the guard; what it is made of is the platform's business.
class InstanceClaim;
struct InstanceClaimRelease {
    void operator()(InstanceClaim* claim) const;
};
using InstanceClaimPtr = std::unique_ptr<InstanceClaim, InstanceClaimRelease>;

// What a second launch does when the running instance ends before answering its hand-off: take
// its place (a plain launch), or end as well (a launch that only asks the instance to quit).
enum class IfInstanceLeaves { EndToo, TakeOver };

// In the first instance: its claim, already listening for later launches; a guard that cannot be
// set up leaves it unguarded, with warnings for the facility to log. A second launch hands its
// working directory and arguments over to the running instance and ends the process with exit
// code 0, unless that instance leaves without answering and this launch is to take over: it then
// claims again and may become the first instance itself.
InstanceClaimPtr claim_single_instance_or_hand_off(std::string_view identifier, std::span<const std::string> arguments,
                                                   IfInstanceLeaves if_it_leaves = IfInstanceLeaves::TakeOver);

// Gives the launcher's claim to the single-instance facility, which then answers hand-offs through
// it and logs its warnings instead of claiming again.
void adopt_single_instance_claim(InstanceClaimPtr claim);

}  // namespace shell
