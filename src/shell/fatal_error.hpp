#pragma once
// The one way out for a failure the program cannot start past.
#include <string_view>

namespace shell {

// One line on standard error, then the process ends at once with exit code 1, without exit
// clean-up: nothing half set up gets a chance to run.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace shell
