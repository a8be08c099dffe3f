#pragma once
// Tells when the machine wakes from sleep: logind's PrepareForSleep(false) on the system bus. A
// stream that was cut while the machine slept looks, to the page, like one that is still waiting.
// Without a system bus or logind nothing is told (a missing bus is logged once, see system_bus.hpp).
#include <gio/gio.h>

#include <functional>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

class SleepWatch {
public:
    // on_resumed: called on the main loop after each wake-up.
    explicit SleepWatch(std::function<void()> on_resumed);
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

private:
    static void system_bus_ready(GObject*, GAsyncResult* result, gpointer self);
    static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer self);

    std::function<void()> on_resumed_;
    GObjectPtr<GCancellable> asking_;
    GObjectPtr<GDBusConnection> system_bus_;
    guint signal_ = 0;
};

}  // namespace shell::linux_shell
