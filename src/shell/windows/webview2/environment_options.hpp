#pragma once
// The options the engine's environment is created with: our own small object, since the SDK's
// ready-made one is MSVC C++ (WRL) that mingw-w64 does not build.
#include <string>

#include "shell/windows/webview2/com_ptr.hpp"
#include "shell/windows/webview2/webview2_sdk.hpp"

namespace shell::windows {

// The texts that vary; every other option is fixed by WebView2Environment (browser_arguments.hpp).
struct EnvironmentTexts {
    std::wstring additional_browser_arguments;
    std::wstring language;  // empty: the engine's own choice
};

// Answers the engine's reads; the values are fixed once made, so writes are refused.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentTexts texts);

}  // namespace shell::windows
