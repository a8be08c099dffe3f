#pragma once
#include <string_view>

namespace host {

// Start-up's only way out on failure: one message on standard error, then the process ends at
// once with a non-zero code and without exit clean-up.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace host
