#pragma once
// The running program's own file, as the kernel knows it.
#include <string>

#include "shell/result.hpp"

namespace shell::posix {

// The target of /proc/self/exe, whatever its length.
Result<std::string> program_path();

}  // namespace shell::posix
