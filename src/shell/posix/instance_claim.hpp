#pragma once
// Claiming the single instance with a lock file, and handing a launch over to the running one
// through its socket. Plain POSIX: a second launch runs this before any GUI library is loaded.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/instance_claim.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/result.hpp"

namespace shell {

class InstanceClaim {
public:
    std::string path;  // the private directory
    posix::UniqueFd directory;
    posix::UniqueFd lock;  // empty: running unguarded (no usable directory or lock file)
};

namespace posix {

// The first instance gets its claim; std::nullopt means another instance holds the lock. An
// unsafe existing directory is an error.
std::expected<std::optional<InstanceClaim>, Error> claim_instance(std::string_view identifier);

// Sends the working directory and arguments to the running instance and waits, within the
// bounds, for its answer. Whatever happens, the caller then ends with exit code 0.
void hand_off_to_running_instance(const std::string& directory, std::span<const std::string> arguments);

}  // namespace posix
}  // namespace shell
