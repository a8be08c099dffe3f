#pragma once
// The platform's half of a fatal error: the line on standard error and the end at once.
#include <string_view>

namespace shell {

// Writes all of `text` to standard error when the process has one; never fails.
void write_standard_error(std::string_view text) noexcept;

// Ends the process at once with this code: no exit clean-up, nothing half set up runs again.
[[noreturn]] void end_at_once(int code) noexcept;

}  // namespace shell
