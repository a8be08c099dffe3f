// The program where no WebView2 runtime is available to the user, as under Wine: the "Error" task
// dialog, then start-up ends with a failure code, without a visible main window or a tray icon.
// Also when WebView2Loader.dll is not beside the program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "program.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/tray_icon.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/win32.hpp"

#ifndef ZELMORA_PROGRAM
#define ZELMORA_PROGRAM L"RadioZelmora.exe"
#endif

using namespace std::chrono_literals;
using shell::windows::narrow;
using wine_test::wait_until;

namespace {

// WM_GETTEXT crosses into the other process, so a control's current text comes back.
std::wstring text_of(HWND window)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                          5000, &copied);
    text.resize(copied);
    return text;
}

// Everything the dialog's controls say, one line each.
std::wstring dialog_text(HWND dialog)
{
    std::vector<HWND> controls;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    std::wstring all;
    for (HWND control : controls) all += text_of(control) + L"\n";
    return all;
}

// The program alone in a folder of its own, without the loader DLL that the build puts beside it.
std::wstring copy_alone()
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"zelmora-alone-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\" + ZELMORA_PROGRAM;
    EXPECT_TRUE(::CopyFileW(wine_test::beside_this_program(ZELMORA_PROGRAM).c_str(), copy.c_str(), FALSE))
        << "error " << ::GetLastError();
    EXPECT_EQ(::GetFileAttributesW((folder + L"\\WebView2Loader.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    return copy;
}

void remove_alone(const std::wstring& copy)
{
    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(copy.substr(0, copy.find_last_of(L'\\')).c_str());
}

struct Case {
    const char* name;
    bool loader_beside;
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class MissingRuntime : public testing::TestWithParam<Case> {};

TEST_P(MissingRuntime, ErrorDialogThenStartUpFails)
{
    const bool loader_beside = GetParam().loader_beside;
    const std::wstring program = wine_test::beside_this_program(ZELMORA_PROGRAM);
    ASSERT_NE(::GetFileAttributesW(wine_test::beside_this_program(L"WebView2Loader.dll").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "the build puts the loader beside the program";
    const std::wstring copy = loader_beside ? std::wstring() : copy_alone();
    const auto first = wine_test::Program::start_file(loader_beside ? program : copy);
    ASSERT_TRUE(first.handle());

    HWND dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = first.find_window(nullptr, L"Error")) != nullptr; }, 60s))
        << "no \"Error\" window of the program";
    // The window gets its title before its controls: read until they are there.
    std::wstring text;
    EXPECT_TRUE(wait_until(
        [&] {
            text = dialog_text(dialog);
            return text.find(L"Could not find the WebView2 Runtime.") != std::wstring::npos;
        },
        10s))
        << "it said: " << narrow(text);
    EXPECT_NE(text.find(L"You may have it installed on another user account"), std::wstring::npos);

    // While the user reads it: nothing of the program is on the screen or in the tray.
    const auto nothing_shown = [&] {
        const HWND main_window = first.main_window();
        return !(main_window && ::IsWindowVisible(main_window)) && !first.find_window(shell::windows::TrayWindowClass);
    };
    EXPECT_TRUE(nothing_shown());

    // The instance was claimed before the engine was looked for: a second launch hands over, and
    // the hand-over shows nothing either.
    const auto second = wine_test::Program::start_file(program);
    EXPECT_EQ(second.wait_exit(60s), std::optional<DWORD>(0));
    EXPECT_TRUE(::IsWindow(dialog)) << "the hand-over closed the dialog";
    EXPECT_TRUE(nothing_shown());

    // Start-up then fails, and at once: a second message box would keep the program waiting.
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const auto code = first.wait_exit(30s);
    ASSERT_TRUE(code) << "the program did not end after the dialog";
    EXPECT_NE(*code, 0u);
    EXPECT_NE(*code, DWORD(STILL_ACTIVE));
    if (!loader_beside) remove_alone(copy);
}

INSTANTIATE_TEST_SUITE_P(Loader, MissingRuntime, testing::Values(Case{"Beside", true}, Case{"Absent", false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
