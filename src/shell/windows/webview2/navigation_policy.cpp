#include "shell/windows/webview2/navigation_policy.hpp"

#include <shellapi.h>

#include <string>

#include "context/navigation_route.hpp"
#include "context/station.hpp"
#include "shell/log.hpp"
#include "shell/windows/encodings/address_origin.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"
#include "shell/windows/os_failure.hpp"
#include "shell/windows/webview2/co_task_memory.hpp"
#include "shell/windows/webview2/com_object.hpp"

namespace shell::windows {
namespace {

constexpr std::string_view Deciding = "deciding where a page goes";

struct KnownOrigins {
    context::Origin station, local;
};

// Both are constants the build has checked, so they always parse.
const KnownOrigins& known_origins()
{
    static const KnownOrigins origins{origin_of(context::StationOrigin).value_or(context::Origin{}),
                                      origin_of(LocalOrigin).value_or(context::Origin{})};
    return origins;
}

// Whatever is not followed ends here: in the user's browser, or nowhere.
void leave_window(context::NavigationRoute route, const std::string& address)
{
    if (route != context::NavigationRoute::OpenInBrowser) {
        log_warning(Deciding, Error{"not opened: " + address});
        return;
    }
    // The shell opens each address with the user's handler for its scheme: the browser for web
    // addresses, the mail program for mailto:. Above 32 is success; below, the value is the error.
    const auto opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) log_warning("opening a page in the default browser", os_error(address, DWORD(opened)));
}

context::NavigationRoute route_of(const std::string& address, bool new_window, bool user_initiated, bool redirect)
{
    const auto& origins = known_origins();
    // The engine does not tell a form's POST from a GET here; a POST off the site would otherwise
    // be dropped rather than opened.
    const context::NavigationRequest request{origin_of(address), new_window, user_initiated,
                                             redirect,           true,       std::string(scheme_of(address))};
    return context::route_navigation(request, origins.station, origins.local);
}

HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args)
{
    CoTaskText uri;
    BOOL user = FALSE, redirect = FALSE;
    if (FAILED(args->get_Uri(&uri.reset())) || FAILED(args->get_IsUserInitiated(&user)) ||
        FAILED(args->get_IsRedirected(&redirect)))
        return E_FAIL;
    // Going back, forward or reloading returns to a page the window has already shown.
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    if (auto args3 = ComPtr<ICoreWebView2NavigationStartingEventArgs>::retain(args)
                         .query<ICoreWebView2NavigationStartingEventArgs3>())
        args3->get_NavigationKind(&kind);
    const bool revisit = kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    const std::string address = narrow(uri);
    const auto route = route_of(address, false, user && !revisit, redirect);
    if (route == context::NavigationRoute::Follow) return S_OK;
    args->put_Cancel(TRUE);
    leave_window(route, address);
    return S_OK;
}

// Links with a target (target=_blank) and window.open: never a window of ours.
HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args)
{
    args->put_Handled(TRUE);
    CoTaskText uri;
    BOOL user = FALSE;
    if (FAILED(args->get_Uri(&uri.reset())) || FAILED(args->get_IsUserInitiated(&user))) return E_FAIL;
    const std::string address = narrow(uri);
    leave_window(route_of(address, true, user, false), address);
    return S_OK;
}

}  // namespace

Status attach_navigation_policy(ICoreWebView2* view)
{
    EventRegistrationToken token{};
    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        Deciding,
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation_starting(args); });
    if (const HRESULT added = view->add_NavigationStarting(starting.get(), &token); FAILED(added))
        return fail("cannot watch the page's navigations", int(added));
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        Deciding, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); });
    if (const HRESULT added = view->add_NewWindowRequested(new_window.get(), &token); FAILED(added))
        return fail("cannot watch the page's new windows", int(added));
    return {};
}

}  // namespace shell::windows
