#include "shell/linux/activation.hpp"

#include <gdk/gdk.h>

#include <utility>

#include "shell/log.hpp"
#include "shell/posix/activation_token.hpp"

// Last: Xlib's macros (Status, ...) would break the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::linux_shell {
namespace {

constexpr std::string_view Taking = "taking an activation token";

// Touched only on the event-loop thread (the launch token before the loop starts).
std::string pending_token;
std::string launch_token;  // until start-up ends

bool usable_or_logged(const std::string& token)
{
    if (posix::is_usable_activation_token(token)) return true;
    log_warning(Taking, Error{"dropped one that is too long or not printable ASCII (" + std::to_string(token.size()) +
                              " bytes)"});
    return false;
}

}  // namespace

std::string adopt_launch_activation_token()
{
    std::string token;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = g_getenv(name); value && *value && token.empty()) token = value;
    g_unsetenv("XDG_ACTIVATION_TOKEN");
    g_unsetenv("DESKTOP_STARTUP_ID");
    // The session manager's id for this autostarted process (XSMP, GNOME): ours alone, and unused,
    // since we do not register with the session; a browser started with it would claim it.
    g_unsetenv("DESKTOP_AUTOSTART_ID");
    launch_token = !token.empty() && usable_or_logged(token) ? std::move(token) : std::string();
    return launch_token;
}

void hand_launch_activation_token_to_display()
{
    if (launch_token.empty()) return;
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, launch_token.c_str());
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, launch_token.c_str());
#endif
}

void finish_launch_feedback()
{
    if (launch_token.empty()) return;
    // GDK forgets the token once it has ended the feedback: after a shown window this does nothing.
    gdk_notify_startup_complete();
#ifdef GDK_WINDOWING_WAYLAND
    // With xdg-activation, GDK keeps it for the next focus request instead: a hidden start must not
    // spend the launch's token on a window shown much later, for another reason.
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, nullptr);
#endif
    launch_token.clear();
}

void set_pending_activation_token(std::string token)
{
    // No token at all is no fault: a launcher or tray host that has none.
    pending_token = !token.empty() && usable_or_logged(token) ? std::move(token) : std::string();
}

std::string take_pending_activation_token()
{
    return std::exchange(pending_token, {});
}

}  // namespace shell::linux_shell
