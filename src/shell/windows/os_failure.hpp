#pragma once
// A failed Win32 call as the shell's error: what was attempted and the system's error code.
#include <string>

#include "shell/result.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

inline Error os_error(std::string operation, DWORD code = ::GetLastError())
{
    return Error{std::move(operation), static_cast<int>(code)};
}

inline std::unexpected<Error> os_failure(std::string operation, DWORD code = ::GetLastError())
{
    return std::unexpected(os_error(std::move(operation), code));
}

}  // namespace shell::windows
