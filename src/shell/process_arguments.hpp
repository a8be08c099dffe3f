#pragma once
// The process's own arguments as the rest of the program reads them: UTF-8 text, the program's
// path first.
#include <string>
#include <vector>

namespace shell {

// On Windows the arguments come from the wide command line, not from the C runtime's `argv`, which
// holds them in the ANSI code page; an unpaired surrogate there becomes U+FFFD.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace shell
