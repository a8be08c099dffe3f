#pragma once
// WebView2Loader.dll, the SDK's small DLL beside the program that finds the installed runtime. It
// is loaded at run time (the SDK's import library is MSVC's), so that its absence is simply no
// runtime rather than the system's "missing DLL" box.
#include <optional>

#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

struct Loader {
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
        PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
    GetVersion get_available_browser_version;
    CreateEnvironment create_environment;
};

// The loader of the program's folder, or none (logged) when it or an entry point is missing. It
// stays loaded: the engine's objects call into it until the process ends.
std::optional<Loader> load_loader();

// Whether the loader finds a runtime available to this user.
bool runtime_available(const Loader& loader);

}  // namespace shell::windows
