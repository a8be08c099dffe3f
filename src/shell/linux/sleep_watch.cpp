/*
 * Connects to the system bus asynchronously, then subscribes to logind's sleep signal and calls
 * the stored callback on each wake-up. Both steps hand GIO a bare pointer to the object, so the
 * destructor withdraws whichever is outstanding: the pending connection request through its
 * cancellable, the subscription through its id.
 */
#include "shell/linux/sleep_watch.hpp"

#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/linux/system_bus.hpp"

namespace shell::linux_shell {

SleepWatch::SleepWatch(std::function<void()> on_resumed)
    : on_resumed_(std::move(on_resumed)), asking_(adopt(g_cancellable_new()))
{
    g_bus_get(G_BUS_TYPE_SYSTEM, asking_.get(), system_bus_ready, this);
}

SleepWatch::~SleepWatch()
{
    g_cancellable_cancel(asking_.get());
    if (signal_) g_dbus_connection_signal_unsubscribe(system_bus_.get(), signal_);
}

void SleepWatch::system_bus_ready(GObject*, GAsyncResult* result, gpointer data)
{
    GErrorPtr error;
    auto bus = adopt(g_bus_get_finish(result, &error.reset()));
    // Checked before data is used: a cancelled request means the destructor has run, and the
    // pointer then dangles.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // signal_ stays 0 here, so the destructor has nothing to unsubscribe.
    if (!bus) return tell_system_bus_missing(error.get());
    auto* self = static_cast<SleepWatch*>(data);
    self->system_bus_ = std::move(bus);
    // By the sender's name, which GIO follows to its owner: only logind itself is heard.
    self->signal_ = g_dbus_connection_signal_subscribe(self->system_bus_.get(), "org.freedesktop.login1",
                                                       "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                       "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       on_prepare_for_sleep, self, nullptr);
}

void SleepWatch::on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = true;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    auto* self = static_cast<SleepWatch*>(data);
    // The signal comes twice per sleep: true before suspending, which is ignored, and false after
    // waking, which runs the callback.
    if (!going_to_sleep && self->on_resumed_) guard_callback("following the machine's sleep", self->on_resumed_);
}

}  // namespace shell::linux_shell
