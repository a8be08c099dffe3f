#pragma once
// Whether the engine's bubblewrap sandbox can run here. WebKit does not fall back when bwrap
// cannot make its namespaces (no unprivileged user namespaces: an AppArmor rule, a container): it
// ends the whole program. So a trivial command is first run the way the engine's launcher runs
// the web process, started before GTK opens the display and read once the web context is made,
// so that it costs the start nothing.
#include <gio/gio.h>

#include <chrono>
#include <optional>

#include "shell/linux/glib_handle.hpp"
#include "shell/result.hpp"

namespace shell::linux_shell {

class SandboxProbe {
public:
    // Starts the probe's process, unless the user has switched the sandbox off
    // (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, which the engine honours too).
    static SandboxProbe start();

    // Whether the web process may be sandboxed: waits at most `limit` for the probe's end, and logs
    // one warning naming the reason when it may not. Once.
    bool sandbox_usable(std::chrono::milliseconds limit);

private:
    Status outcome(std::chrono::milliseconds limit);

    bool switched_off_ = false;
    std::optional<Error> refused_;  // known before any process ran
    GObjectPtr<GSubprocess> process_;
};

}  // namespace shell::linux_shell
