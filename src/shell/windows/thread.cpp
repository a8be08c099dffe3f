#include "shell/thread.hpp"

#include <string>

#include "shell/windows/wide_text.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell {
namespace {

struct Job {
    std::wstring name;
    const std::function<void()>* work;
};

DWORD WINAPI run(void* data)
{
    auto* job = static_cast<Job*>(data);
    // Windows 10 1607 and later; looked up so that an older system or Wine without it still runs.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (auto set = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription"))))
            set(::GetCurrentThread(), job->name.c_str());
    (*job->work)();
    return 0;
}

}  // namespace

Status run_on_own_thread(std::string_view name, std::size_t stack_reservation, const std::function<void()>& job)
{
    Job state{windows::widen(name), &job};
    windows::UniqueHandle thread(
        ::CreateThread(nullptr, stack_reservation, run, &state, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        const DWORD code = ::GetLastError();
        return fail("CreateThread failed", static_cast<int>(code));
    }
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace shell
