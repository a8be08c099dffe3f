#include "shell/windows/webview2/missing_runtime.hpp"

#include "shell/log.hpp"
#include "shell/windows/win32.hpp"

#include <commctrl.h>
#include <shellapi.h>

namespace shell::windows {
namespace {

constexpr wchar_t Content[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR)
{
    if (notification == TDN_HYPERLINK_CLICKED) {
        // The dialog stays open; the link opens in the user's default browser.
        ::ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

void show_missing_runtime_dialog()
{
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = Content;
    config.pfCallback = on_dialog_event;
    if (const HRESULT shown = ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr); FAILED(shown))
        log_warning("showing the missing-runtime dialog", Error{"TaskDialogIndirect failed", int(shown)});
}

}  // namespace shell::windows
