#include "shell/linux/loop_wait.hpp"

#include <glib.h>

#include <algorithm>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    bool late = false;
    // The deadline is itself an event, so that each blocking iteration wakes by then at the latest.
    GSourcePtr deadline(g_timeout_source_new(guint(std::max(limit, std::chrono::milliseconds(0)).count())));
    g_source_set_callback(
        deadline.get(),
        [](gpointer late) -> gboolean {
            *static_cast<bool*>(late) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(deadline.get(), nullptr);
    while (!done() && !late) g_main_context_iteration(nullptr, true);
    return done();
}

}  // namespace shell::linux_shell
