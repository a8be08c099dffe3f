#pragma once
// Claiming the single instance with a lock file and a listening socket, and handing a launch over
// to the running one through that socket. Plain POSIX: the launcher runs this before any GUI
// library is loaded.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/instance_claim.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/result.hpp"
#include "shell/take_over.hpp"
#include "shell/timings.hpp"

namespace shell {

class InstanceClaim {
public:
    posix::UniqueFd lock;      // empty: running unguarded
    posix::UniqueFd listener;  // listening, not yet accepting; empty: later launches cannot reach us
    std::string socket_path;   // the bound socket's file, removed by the lock holder at clean-up
    std::vector<ClaimWarning> warnings;
};

namespace posix {

inline constexpr std::string_view Guarding = "guarding the single instance";
// The pause between attempts to reach, or to claim from, a first instance that is coming or going.
inline constexpr auto ConnectPause = timings::HandoffConnectPause;
inline constexpr std::string_view Listening = "listening for second launches";

// The first instance gets its claim, unguarded when the directory or the lock file is unusable;
// std::nullopt means another instance holds the lock.
std::optional<InstanceClaim> claim_instance(std::string_view identifier);

// Sends the working directory and arguments to the running instance and waits, within the
// bounds, for its answer.
HandoffOutcome hand_off_to_running_instance(const std::string& directory, std::span<const std::string> arguments);

}  // namespace posix
}  // namespace shell
