/*
 * Turns the error of a failed bus connection into one warning per process, worded with what the
 * user loses by it; a function-local flag remembers that it was given.
 */
#include "shell/linux/system_bus.hpp"

#include <string_view>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {

void tell_system_bus_missing(const GError* error) noexcept
{
    static bool told = false;
    // Set before the logging, so even an attempt that fails counts as told.
    if (std::exchange(told, true)) return;
    constexpr std::string_view Operation = "connecting to the system bus";
    guard_callback(Operation, [&] {
        log_warning(Operation, Error{error_text(error) +
                                     "; without logind the session counts as unlocked unless a screensaver says "
                                     "otherwise, and a wake from sleep is noticed only once the sound stops"});
    });
}

}  // namespace shell::linux_shell
