#include "shell/linux/navigation_policy.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/local_origin.hpp"
#include "context/navigation_route.hpp"
#include "context/station.hpp"
#include "shell/callback_guard.hpp"
#include "shell/hand_over_gate.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/loop_timer.hpp"
#include "shell/log.hpp"
#include "shell/refusal_count.hpp"
#include "shell/timings.hpp"

namespace shell::linux_shell {
namespace {

constexpr std::string_view Deciding = "deciding where a page goes";
constexpr std::string_view HandingOver = "handing a page's address to the desktop";

// What the view hands to the desktop goes through here: the listener's input on the view, and the
// refusals of what came without it.
// One kind of refusal, logged as RefusalCount decides: the first in a line of its own, the rest
// as a count at most once per interval.
struct CountedRefusals {
    explicit CountedRefusals(std::string_view reason) : reason(reason) {}

    std::string_view reason;  // the count's line: "<n> more <reason>"
    RefusalCount count;
    std::unique_ptr<Timer> due;  // while refusals wait to be told as a count

    void refused(std::string_view operation, const std::string& what);
};

struct HandOvers {
    HandOverGate gate;
    CountedRefusals without_input{"refused without the listener's input"};
    // Addresses the routing never lets out (another scheme, a frame's download): a page may also try
    // those in a loop.
    CountedRefusals not_allowed{"refused as not for the desktop"};
};

constexpr const char* HandOversKey = "zelmora-hand-overs";

HandOvers& hand_overs_of(WebKitWebView* view)
{
    return *static_cast<HandOvers*>(g_object_get_data(G_OBJECT(view), HandOversKey));
}

// None for an address without a host (about:blank, data:, blob:) or one that does not parse.
std::optional<context::Origin> origin_of(std::string_view address)
{
    GUriPtr uri(g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get())) return std::nullopt;
    return context::Origin{g_uri_get_scheme(uri.get()), g_uri_get_host(uri.get()), g_uri_get_port(uri.get())};
}

struct KnownOrigins {
    context::Origin station, local;
};

// Both are constants the build has checked, so they always parse.
const KnownOrigins& known_origins()
{
    static const KnownOrigins origins{origin_of(context::StationOrigin).value_or(context::Origin{}),
                                      origin_of(context::LocalOrigin).value_or(context::Origin{})};
    return origins;
}

void browser_launched(GObject*, GAsyncResult* result, gpointer data)
{
    GCharPtr address(static_cast<gchar*>(data));
    GErrorPtr error;
    if (g_app_info_launch_default_for_uri_finish(result, &error.reset())) return;
    constexpr std::string_view Operation = "opening a page in the default browser";
    guard_callback(Operation,
                   [&] { log_warning(Operation, Error{std::string(address.get()) + ": " + error_text(error.get())}); });
}

// GIO picks the user's default handler for the scheme (the browser for web addresses, the mail
// program for mailto:), or asks the OpenURI portal when the program is sandboxed.
void open_in_browser(WebKitWebView* view, const char* address)
{
    GObjectPtr<GdkAppLaunchContext> launch(
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view))));
    g_app_info_launch_default_for_uri_async(address, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr, browser_launched,
                                            g_strdup(address));
}

// A copy: the engine rebuilds the request's address text on every call, freeing the last one.
std::string address_of(WebKitNavigationAction* action)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
}

// Empty for an address without one.
std::string scheme_of(const std::string& address)
{
    GCharPtr scheme(g_uri_parse_scheme(address.c_str()));
    return scheme ? scheme.get() : "";
}

context::NavigationRequest request_of(WebKitNavigationAction* action, bool new_window)
{
    const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    // Going back, forward or reloading returns to a page the window has already shown.
    const bool revisit = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
    const std::string address = address_of(action);
    return {
        .target = origin_of(address),
        .new_window = new_window,
        .user_initiated = webkit_navigation_action_is_user_gesture(action) && !revisit,
        .redirect = bool(webkit_navigation_action_is_redirect(action)),
        .get = !method || g_ascii_strcasecmp(method, "GET") == 0,
        .scheme = scheme_of(address),
    };
}

void CountedRefusals::refused(std::string_view operation, const std::string& what)
{
    const auto now = RefusalCount::Clock::now();
    const auto next = count.refused(now);
    if (!next) {
        log_warning(operation, Error{what + "; more such are only counted"});
        return;
    }
    if (due) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    due = start_loop_timer(waited(wait), [this, operation] {
        const unsigned counted = count.take(RefusalCount::Clock::now());
        due.reset();
        if (counted > 0) log_warning(operation, Error{std::to_string(counted) + " more " + std::string(reason)});
    });
}

// Only what the listener's own input led to leaves the program; a page clicking its own links in a
// loop, with the window hidden in the tray, opens nothing.
void hand_over(WebKitWebView* view, const std::string& address)
{
    HandOvers& hand_overs = hand_overs_of(view);
    if (hand_overs.gate.allows(HandOverGate::Clock::now())) {
        open_in_browser(view, address.c_str());
        return;
    }
    hand_overs.without_input.refused(HandingOver,
                                     "refused without the listener's input: " + address.substr(0, 200));
}

void refuse(WebKitWebView* view, const std::string& what)
{
    hand_overs_of(view).not_allowed.refused(Deciding, what);
}

// Whatever is not followed ends here: in the user's browser, or nowhere.
void leave_window(WebKitWebView* view, context::NavigationRoute route, const std::string& address)
{
    if (route == context::NavigationRoute::OpenInBrowser)
        hand_over(view, address);
    else
        refuse(view, "not opened: " + address.substr(0, 200));
}

bool has_scheme(const std::string& address, std::initializer_list<const char*> schemes)
{
    const std::string scheme = scheme_of(address);
    return std::ranges::any_of(schemes, [&](const char* s) { return g_ascii_strcasecmp(scheme.c_str(), s) == 0; });
}

// A navigation the engine saw come from the listener's gesture counts as their input, also for what
// it leads to (a download the response turns out to be).
context::NavigationRoute route_of(WebKitWebView* view, WebKitNavigationAction* action, bool new_window)
{
    const auto request = request_of(action, new_window);
    if (request.user_initiated) hand_overs_of(view).gate.note_input(HandOverGate::Clock::now());
    const auto& origins = known_origins();
    return context::route_navigation(request, origins.station, origins.local);
}

// The program saves no files: what the engine would download goes to the browser when the browser
// can fetch it again (a web address, asked for with GET); anything else is refused.
void hand_download_on(WebKitWebView* view, WebKitURIRequest* request)
{
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string address = uri ? uri : "";
    const char* method = webkit_uri_request_get_http_method(request);
    const bool get = !method || g_ascii_strcasecmp(method, "GET") == 0;
    if (get && has_scheme(address, {"http", "https"}))
        hand_over(view, address);
    else
        refuse(view, "not downloaded: " + address.substr(0, 200));
}

bool is_attachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    GCharPtr disposition;
    return headers && soup_message_headers_get_content_disposition(headers, &disposition.reset(), nullptr) &&
           g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

// A response the view would not show (an attachment, a type it cannot display) would otherwise be
// saved in the background without the user knowing.
bool decide_response(WebKitWebView* view, WebKitResponsePolicyDecision* decision)
{
    if (webkit_response_policy_decision_is_mime_type_supported(decision) &&
        !is_attachment(webkit_response_policy_decision_get_response(decision)))
        return false;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    // A frame inside the page (an advertisement, say) opens nothing on the desktop by itself.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        const char* uri = webkit_uri_request_get_uri(request);
        refuse(view, "not downloaded in a frame: " + std::string(uri ? uri : "").substr(0, 200));
        return true;
    }
    hand_download_on(view, request);
    return true;
}

// Downloads that start without a response decision (a link with the download attribute, a blob).
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer view)
{
    constexpr std::string_view Operation = "refusing a download";
    guard_callback(Operation, [&] {
        WebKitWebView* from = webkit_download_get_web_view(download);
        if (from && from != view) return;
        webkit_download_cancel(download);
        hand_download_on(static_cast<WebKitWebView*>(view), webkit_download_get_request(download));
    });
}

// Links with a target (target=_blank) come here as new-window decisions.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    bool decided = false;  // false leaves the decision to the engine, which follows the navigation
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        guard_callback(Deciding, [&] { decided = decide_response(view, WEBKIT_RESPONSE_POLICY_DECISION(decision)); });
        return decided;
    }
    guard_callback(Deciding, [&] {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const auto route = route_of(view, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
        if (route == context::NavigationRoute::Follow) return;
        webkit_policy_decision_ignore(decision);
        decided = true;
        leave_window(view, route, address_of(action));
    });
    return decided;
}

// window.open asks for a view straight away, without a decision first. It never gets one of ours.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer)
{
    guard_callback(Deciding, [&] {
        const auto route = route_of(view, action, true);
        leave_window(view, route, address_of(action));
    });
    return nullptr;
}

// The listener's own presses on the view; a script in the page makes none, and a window hidden in the
// tray receives none. Events another program sends on purpose do not count.
gboolean on_view_event(GtkWidget* view, GdkEvent* event, gpointer)
{
    const GdkEventType type = gdk_event_get_event_type(event);
    if ((type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) && !event->any.send_event)
        hand_overs_of(WEBKIT_WEB_VIEW(view)).gate.note_input(HandOverGate::Clock::now());
    return false;
}

void forget_hand_overs(gpointer hand_overs)
{
    delete static_cast<HandOvers*>(hand_overs);
}

}  // namespace

void attach_navigation_policy(WebKitWebView* view)
{
    g_object_set_data_full(G_OBJECT(view), HandOversKey, new HandOvers, forget_hand_overs);
    g_signal_connect(view, "event", G_CALLBACK(on_view_event), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    // The context outlives the view: the handler goes with the view.
    g_signal_connect_object(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started),
                            view, GConnectFlags(0));
}

}  // namespace shell::linux_shell
