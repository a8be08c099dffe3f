#include "shell/fatal_exit.hpp"

#include "shell/windows/win32.hpp"

namespace shell {

void write_standard_error(std::string_view text) noexcept
{
    // A windowed program has a standard error only when its starter gave it one.
    const HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!::WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            break;
        done += written;
    }
}

void end_at_once(int code) noexcept
{
    // No DLL notifications, no runtime exit handlers: TerminateProcess on the own process.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace shell
