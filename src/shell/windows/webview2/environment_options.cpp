#include "shell/windows/webview2/environment_options.hpp"

#include "shell/windows/encodings/browser_arguments.hpp"
#include "shell/windows/webview2/co_task_memory.hpp"
#include "shell/windows/webview2/com_object.hpp"

namespace shell::windows {
namespace {

HRESULT answer(BOOL value, BOOL* out)
{
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

template <class Enum>
HRESULT answer_enum(int value, Enum* out)
{
    if (!out) return E_POINTER;
    *out = static_cast<Enum>(value);
    return S_OK;
}

// Every interface the pinned SDK declares, so that a newer runtime reads each value from us
// rather than taking its own default.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                                                  ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                                                  ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                                                  ICoreWebView2EnvironmentOptions7, ICoreWebView2EnvironmentOptions8> {
public:
    explicit EnvironmentOptions(EnvironmentTexts texts)
        : texts_(std::move(texts)), target_version_(widen(WebView2Environment.target_compatible_browser_version))
    {
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
    {
        return co_task_copy(texts_.additional_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_task_copy(texts_.language, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return co_task_copy(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        return answer(WebView2Environment.allow_single_sign_on_using_os_primary_account, allow);
    }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override
    {
        return answer(WebView2Environment.exclusive_user_data_folder_access, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override
    {
        return answer(WebView2Environment.custom_crash_reporting, value);
    }
    HRESULT STDMETHODCALLTYPE
    GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override
    {
        // None: the local origin is a host under ".localhost", not a scheme of its own.
        if (!count || !registrations) return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override
    {
        return answer(WebView2Environment.tracking_prevention, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override
    {
        return answer(WebView2Environment.browser_extensions, value);
    }
    HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override
    {
        return answer_enum(WebView2Environment.channel_search_kind, value);
    }
    HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override
    {
        return answer_enum(WebView2Environment.release_channels, value);
    }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override
    {
        return answer_enum(WebView2Environment.scroll_bar_style, value);
    }

    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE) override { return E_NOTIMPL; }

private:
    EnvironmentTexts texts_;
    std::wstring target_version_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentTexts texts)
{
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(texts)));
}

}  // namespace shell::windows
