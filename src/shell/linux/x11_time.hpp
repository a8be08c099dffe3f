#pragma once
#include <gtk/gtk.h>

namespace shell::linux_shell {

// The X server's current time for a window, or GDK_CURRENT_TIME off X11. Focus requests
// carrying a real timestamp pass the window manager's focus-stealing rules.
guint32 user_time_for(GtkWidget* window);

}  // namespace shell::linux_shell
