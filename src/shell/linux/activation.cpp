#include "shell/linux/activation.hpp"

#include <gdk/gdk.h>

#include <utility>

#include "shell/log.hpp"
#include "shell/posix/activation_token.hpp"

namespace shell::linux_shell {
namespace {

// Touched only on the event-loop thread (the launch token before the loop starts).
std::string pending_token;
// The first launch's token until a window is shown with it or start-up ends.
std::string launch_token;

}  // namespace

void adopt_launch_activation_token()
{
    std::string token;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = g_getenv(name); value && *value && token.empty()) token = value;
    // Both, whichever was read: GTK would otherwise take DESKTOP_STARTUP_ID for itself.
    g_unsetenv("XDG_ACTIVATION_TOKEN");
    g_unsetenv("DESKTOP_STARTUP_ID");
    if (token.empty()) return;
    set_pending_activation_token(std::move(token));
    launch_token = pending_token;
}

void set_pending_activation_token(std::string token)
{
    if (!posix::is_usable_activation_token(token)) {
        log_warning("taking an activation token",
                    Error{"dropped one that is empty, too long or not printable ASCII (" +
                          std::to_string(token.size()) + " bytes)"});
        pending_token.clear();
        return;
    }
    pending_token = std::move(token);
}

std::string take_pending_activation_token()
{
    auto token = std::exchange(pending_token, {});
    // Shown with it: GTK ends the launch feedback when the window maps.
    if (!token.empty() && token == launch_token) launch_token.clear();
    return token;
}

void finish_launch_feedback()
{
    if (launch_token.empty()) return;
    gdk_notify_startup_complete_with_id(launch_token.c_str());
    if (pending_token == launch_token) pending_token.clear();
    launch_token.clear();
}

}  // namespace shell::linux_shell
