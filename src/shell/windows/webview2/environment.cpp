#include "shell/windows/webview2/environment.hpp"

#include <shlobj.h>

#include <memory>

#include "shell/log.hpp"
#include "shell/windows/encodings/browser_arguments.hpp"
#include "shell/windows/os_failure.hpp"
#include "shell/windows/webview2/co_task_memory.hpp"
#include "shell/windows/webview2/com_object.hpp"
#include "shell/windows/webview2/environment_options.hpp"
#include "shell/windows/webview2/message_wait.hpp"

namespace shell::windows {

Result<std::wstring> user_data_folder(const context::AppIdentity& identity)
{
    CoTaskText local_app_data;
    if (const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local_app_data.reset());
        FAILED(found) || !local_app_data) {
        log_warning("finding the local application-data folder", Error{"the system names none", int(found)});
        return std::wstring();
    }
    std::wstring folder = std::wstring(local_app_data.get()) + L"\\" + widen(identity.identifier);
    // Creates the missing parents too; an existing folder is fine.
    const int created = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS)
        return os_failure("cannot create the browser profile folder " + narrow(folder), DWORD(created));
    // "Exists" is also the answer when a file has the folder's name.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return os_failure("the browser profile folder is not a folder: " + narrow(folder), ERROR_DIRECTORY);
    return folder;
}

std::wstring user_interface_language()
{
    wchar_t name[32]{};
    if (!::LCIDToLocaleName(::GetUserDefaultUILanguage(), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES)) {
        log_warning("reading the user's interface language", os_error("LCIDToLocaleName failed"));
        return std::wstring();
    }
    return name;
}

Result<ComPtr<ICoreWebView2Environment>> create_environment(const Loader& loader, const context::AppIdentity& identity)
{
    auto folder = user_data_folder(identity);
    if (!folder) return std::unexpected(folder.error());
    auto options = make_environment_options({
        .additional_browser_arguments = widen(default_browser_arguments({})),
        .language = user_interface_language(),
    });

    // Shared with the handler: the answer may still come after a quit request ended the wait.
    struct Outcome {
        bool done = false;
        HRESULT code = E_PENDING;
        ComPtr<ICoreWebView2Environment> environment;
    };
    auto outcome = std::make_shared<Outcome>();
    auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        "receiving the browser environment", [outcome](HRESULT code, ICoreWebView2Environment* environment) {
            outcome->code = code;
            outcome->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
            outcome->done = true;
            return S_OK;
        });
    const HRESULT started =
        loader.create_environment(nullptr, folder->empty() ? nullptr : folder->c_str(), options.get(), created.get());
    if (FAILED(started)) return fail("cannot start the browser environment", int(started));
    if (!dispatch_messages_until([&] { return outcome->done; }))
        return fail("the program ended while the browser environment was starting");
    if (FAILED(outcome->code) || !outcome->environment)
        return fail("the browser environment failed to start", int(outcome->code));
    return outcome->environment;
}

}  // namespace shell::windows
