#pragma once
// The engine's environment: the browser process and its profile, shared by the program's views.
#include <string>

#include "context/app_identity.hpp"
#include "shell/result.hpp"
#include "shell/windows/webview2/com_ptr.hpp"
#include "shell/windows/webview2/loader.hpp"

namespace shell::windows {

// The profile's folder, %LOCALAPPDATA%\<identifier>, created when missing. Empty when the system
// names no local application-data folder: the engine then picks its own default.
Result<std::wstring> user_data_folder(const context::AppIdentity& identity);

// The user's interface language as a locale name ("de-DE"); empty when the system has none.
std::wstring user_interface_language();

// Creates the environment and waits for it, dispatching the thread's messages meanwhile.
Result<ComPtr<ICoreWebView2Environment>> create_environment(const Loader& loader, const context::AppIdentity& identity);

}  // namespace shell::windows
