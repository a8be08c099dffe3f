#include "shell/windows/program_path.hpp"

#include "shell/windows/os_failure.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

Result<std::string> program_path()
{
    // A path that fills the buffer may have been cut short: then try again with a larger one.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return os_failure("cannot read the program's path");
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace shell::windows
