#pragma once
// The running program's own file.
#include <string>

#include "shell/result.hpp"

namespace shell::windows {

// The full path of the executable, whatever its length, in UTF-8.
Result<std::string> program_path();

}  // namespace shell::windows
