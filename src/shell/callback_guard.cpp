#include "shell/callback_guard.hpp"

#include <exception>

#include "shell/log.hpp"

namespace shell {

void log_caught_exception(std::string_view operation) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            log_warning(operation, Error{e.what()});
        } catch (...) {
            log_warning(operation, Error{"an exception of unknown type"});
        }
    } catch (...) {
        // Only running out of memory for the message itself gets here; there is no one left to tell.
    }
}

}  // namespace shell
