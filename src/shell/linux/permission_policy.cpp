#include "shell/linux/permission_policy.hpp"

#include <set>
#include <string>
#include <string_view>

#include "shell/callback_guard.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
namespace {

constexpr std::string_view Operation = "refusing what a page asks for";

struct Kind {
    GType (*type)();
    const char* name;
};

// The kinds this engine version knows.
const Kind Kinds[] = {
    {webkit_geolocation_permission_request_get_type, "geolocation"},
    {webkit_notification_permission_request_get_type, "notifications"},
    {webkit_user_media_permission_request_get_type, "camera, microphone or screen capture"},
    {webkit_clipboard_permission_request_get_type, "clipboard read"},
    {webkit_pointer_lock_permission_request_get_type, "pointer lock"},
    {webkit_device_info_permission_request_get_type, "device information"},
    {webkit_media_key_system_permission_request_get_type, "media key system"},
    {webkit_website_data_access_permission_request_get_type, "website data access"},
};

// A kind added later is named by its type.
std::string name_of(WebKitPermissionRequest* request)
{
    for (const Kind& kind : Kinds)
        if (G_TYPE_CHECK_INSTANCE_TYPE(request, kind.type())) return kind.name;
    return G_OBJECT_TYPE_NAME(request);
}

// The kinds logged so far, for the life of the view's handler.
using Logged = std::set<GType>;

void forget_logged(gpointer logged, GClosure*)
{
    delete static_cast<Logged*>(logged);
}

// Denied here, not left to the engine, whose default for some kinds (pointer lock) is to allow.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data)
{
    webkit_permission_request_deny(request);
    guard_callback(Operation, [&] {
        if (!static_cast<Logged*>(data)->insert(G_OBJECT_TYPE(request)).second) return;
        const char* page = webkit_web_view_get_uri(view);
        log_warning(Operation, Error{name_of(request) + " for " + std::string(page ? page : "").substr(0, 200) +
                                     "; refused from now on without a line"});
    });
    return true;
}

}  // namespace

void attach_permission_policy(WebKitWebView* view)
{
    g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), new Logged, forget_logged,
                          GConnectFlags(0));
}

}  // namespace shell::linux_shell
