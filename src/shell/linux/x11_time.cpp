// Kept apart: the X11 headers define macros (Status, None, Bool) that clash with ordinary names.
#include "shell/linux/x11_time.hpp"

#include <gdk/gdkx.h>

namespace shell::linux_shell {

guint32 user_time_for(GtkWidget* window)
{
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
    return GDK_CURRENT_TIME;
}

}  // namespace shell::linux_shell
