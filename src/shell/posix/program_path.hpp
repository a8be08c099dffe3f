#pragma once
// The running program's own file, as the kernel knows it.
#include <string>

#include "shell/result.hpp"

namespace shell::posix {

// The installed program's file: the target of /proc/self/exe, whatever its length. Once the file
// the process was started from is replaced (a package upgrade while it runs) or removed, the kernel
// names it with " (deleted)" after the path; the path without that mark is taken then, when an
// executable file is there again. Fails, naming both, when no executable file is at the path.
Result<std::string> program_path();

}  // namespace shell::posix
