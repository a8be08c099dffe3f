#pragma once
// Failures that the program's rules let pass still leave one line behind, so that a user's bug
// report has something in it.
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// One warning naming the operation, the error's text and, where there is one, the OS error.
void log_warning(std::string_view operation, const Error& error);

}  // namespace shell
