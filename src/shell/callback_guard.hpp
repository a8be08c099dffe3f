#pragma once
// The platform calls into us through C frames (GLib signals, D-Bus handlers, window procedures,
// COM callbacks), which an exception must never cross.
// Every such entry point runs its C++ work through guard_callback.
#include <string_view>

namespace shell {

// Logs the exception being handled as a warning about `operation`. Only inside a catch block.
void log_caught_exception(std::string_view operation) noexcept;

// Runs `work`; an exception is logged and ends there. Returns whether `work` completed.
template <class Work>
bool guard_callback(std::string_view operation, Work&& work) noexcept
{
    try {
        work();
        return true;
    } catch (...) {
        log_caught_exception(operation);
        return false;
    }
}

}  // namespace shell
