#pragma once
// Whether the engine's bubblewrap sandbox can run here. WebKit does not fall back when bwrap
// cannot make its namespaces (no unprivileged user namespaces: an AppArmor rule, a container): it
// ends the whole program. So a trivial command is first run the way the engine's launcher runs
// the web process, started before GTK opens the display and read once the web context is made,
// so that it costs the start nothing.
#include <sys/types.h>

#include <chrono>
#include <utility>
#include <optional>

#include "shell/posix/unique_fd.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

class SandboxProbe {
public:
    // Starts the probe's process, unless the user has switched the sandbox off
    // (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, which the engine honours too).
    static SandboxProbe start();
    SandboxProbe(SandboxProbe&& other) noexcept
        : switched_off_(other.switched_off_),
          refused_(std::move(other.refused_)),
          pid_(std::exchange(other.pid_, 0)),
          ended_(std::move(other.ended_)),
          errors_(std::move(other.errors_))
    {
    }
    SandboxProbe& operator=(SandboxProbe&&) = delete;
    // One that was never waited for (a start that failed before the engine) is ended and reaped.
    ~SandboxProbe();

    // Whether the web process may be sandboxed: waits at most `limit` for the probe's end, and logs
    // one warning naming the reason when it may not. Once.
    bool sandbox_usable(std::chrono::milliseconds limit);

private:
    SandboxProbe() = default;
    Status outcome(std::chrono::milliseconds limit);

    bool switched_off_ = false;
    std::optional<Error> refused_;  // known before any process ran
    pid_t pid_ = 0;              // until reaped
    posix::UniqueFd ended_;      // the process's pidfd: readable once it has ended
    posix::UniqueFd errors_;     // what it writes to its standard error
};

}  // namespace shell::linux_shell
