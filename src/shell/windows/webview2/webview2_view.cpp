// The main window's browser view on WebView2, reached through WebView2Loader.dll beside the
// program, which is loaded at run time: a missing loader is a missing runtime, never a loader
// error box.
#include <objbase.h>

#include "shell/fatal_error.hpp"
#include "shell/windows/browser_view.hpp"
#include "shell/windows/webview2/missing_runtime.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {
namespace {

using GetVersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// Whether an installed runtime is available to this user.
bool runtime_available()
{
    HMODULE loader = ::LoadLibraryW(L"WebView2Loader.dll");
    if (!loader) return false;
    auto get_version = reinterpret_cast<GetVersionString>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!get_version) return false;
    LPWSTR version = nullptr;
    const HRESULT found = get_version(nullptr, &version);
    ::CoTaskMemFree(version);
    return SUCCEEDED(found);
}

}  // namespace

Result<std::unique_ptr<BrowserView>> create_browser_view(HWND, const context::Context&)
{
    if (!runtime_available()) {
        show_missing_runtime_dialog();
        // The user has just been told, in the dialog: start-up ends without a second message box.
        set_fatal_error_presenter(nullptr);
        return fail("Could not find the webview runtime, make sure it is installed");
    }
    return fail("this build has no WebView2 engine binding");
}

}  // namespace shell::windows
