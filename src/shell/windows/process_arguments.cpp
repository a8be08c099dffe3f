#include "shell/process_arguments.hpp"

#include "shell/windows/wide_text.hpp"
#include "shell/windows/win_handle.hpp"

#include <shellapi.h>

namespace shell {

std::vector<std::string> process_arguments(int argc, char** argv)
{
    int count = 0;
    windows::LocalPtr<wchar_t*> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    // Only when the system cannot split its own command line: the runtime's copy is all there is.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(wide.get()[i]));
    return arguments;
}

}  // namespace shell
