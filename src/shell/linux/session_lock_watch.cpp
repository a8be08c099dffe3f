/*
 * Combines three sources into one locked flag: logind's hint for our session and two screensaver
 * names. The logind side is a chain of asynchronous calls, from the system bus to the session's
 * path to a subscription and a first read; each screensaver is subscribed to and asked anew when
 * its name gets an owner. Answers and signals write the source's own flag and then call update(),
 * which alone changes the combined one and tells the handler. The callbacks hold bare pointers to
 * the watch or its savers, so the destructor cancels, unsubscribes and unwatches before these go.
 */
#include "shell/linux/session_lock_watch.hpp"

#include <string_view>

#include "shell/callback_guard.hpp"
#include "shell/linux/system_bus.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
namespace {

constexpr char Logind[] = "org.freedesktop.login1";
constexpr char SessionInterface[] = "org.freedesktop.login1.Session";
constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr std::string_view Following = "following whether the session is locked";

// A cancelled call still ends in its callback, perhaps after the watch is destroyed. So the
// callbacks ask this first and leave their data pointer alone when it is true; a null error counts
// as not cancelled.
bool cancelled(const GError* error)
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

SessionLockWatch::SessionLockWatch(GDBusConnection* session_bus, std::function<void(bool locked)> on_change)
    : on_change_(std::move(on_change)), session_bus_(retain(session_bus))
{
    logind_asking_ = adopt(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SYSTEM, logind_asking_.get(), system_bus_ready, this);
    for (auto& saver : savers_) {
        saver.watch = this;
        saver.name_watch = g_bus_watch_name_on_connection(session_bus, saver.name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                          saver_appeared, saver_vanished, &saver, nullptr);
    }
}

SessionLockWatch::~SessionLockWatch()
{
    // One cancellable serves the whole logind chain, so this stops whichever of its calls is under
    // way.
    g_cancellable_cancel(logind_asking_.get());
    if (logind_signal_) g_dbus_connection_signal_unsubscribe(system_bus_.get(), logind_signal_);
    for (auto& saver : savers_) {
        if (saver.name_watch) g_bus_unwatch_name(saver.name_watch);
        forget_saver(saver);
    }
}

// --- logind: the LockedHint of our own session ------------------------------------------------

void SessionLockWatch::system_bus_ready(GObject*, GAsyncResult* result, gpointer self)
{
    GErrorPtr error;
    auto bus = adopt(g_bus_get_finish(result, &error.reset()));
    if (cancelled(error.get())) return;
    auto* watch = static_cast<SessionLockWatch*>(self);
    // logind_locked_ then stays false and the screensavers alone decide.
    if (!bus) return tell_system_bus_missing(error.get());
    watch->system_bus_ = std::move(bus);
    // "auto": the session we run in, else the user's graphical one (an app started outside any session).
    g_dbus_connection_call(watch->system_bus_.get(), Logind, "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSession", g_variant_new("(s)", "auto"),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watch->logind_asking_.get(),
                           session_found, self);
}

void SessionLockWatch::session_found(GObject* bus, GAsyncResult* result, gpointer self)
{
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error.reset()));
    if (cancelled(error.get())) return;
    auto* watch = static_cast<SessionLockWatch*>(self);
    if (!reply) return watch->logind_unavailable(error.get());
    // Borrowed from the reply, which has to outlive both uses of the path below.
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    // Subscribed before the first read: a change between the two arrives after the read's answer.
    watch->logind_signal_ = g_dbus_connection_signal_subscribe(
        watch->system_bus_.get(), Logind, PropertiesInterface, "PropertiesChanged", path, SessionInterface,
        G_DBUS_SIGNAL_FLAGS_NONE, session_properties_changed, self, nullptr);
    g_dbus_connection_call(watch->system_bus_.get(), Logind, path, PropertiesInterface, "Get",
                           g_variant_new("(ss)", SessionInterface, "LockedHint"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watch->logind_asking_.get(), locked_hint_read, self);
}

void SessionLockWatch::locked_hint_read(GObject* bus, GAsyncResult* result, gpointer self)
{
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error.reset()));
    if (cancelled(error.get())) return;
    auto* watch = static_cast<SessionLockWatch*>(self);
    if (!reply) return watch->logind_unavailable(error.get());
    GVariantPtr value;
    g_variant_get(reply.get(), "(v)", &value.reset());
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return;
    watch->logind_locked_ = g_variant_get_boolean(value.get());
    watch->update();
}

void SessionLockWatch::session_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                  const gchar*, GVariant* parameters, gpointer self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    // Child 1 is the dictionary of changed values; when the signal is about other properties, the
    // lookup finds no LockedHint and the flag stays as it is.
    GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    gboolean locked = false;
    if (!g_variant_lookup(changed.get(), "LockedHint", "b", &locked)) return;
    auto* watch = static_cast<SessionLockWatch*>(self);
    watch->logind_locked_ = locked;
    watch->update();
}

void SessionLockWatch::logind_unavailable(const GError* error)
{
    // Said once: without logind only a screensaver service can tell us about the lock.
    guard_callback(Following,
                   [&] { log_warning("asking logind whether the session is locked", Error{error_text(error)}); });
}

// --- the screensaver on the session bus ----------------------------------------------------------

void SessionLockWatch::saver_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data)
{
    auto& saver = *static_cast<ScreenSaver*>(data);
    // Drops what is left from an earlier owner, so a saver has at most one subscription and one
    // open question.
    forget_saver(saver);
    // Bound to the owner's name on the bus and made before the question, so a change while
    // GetActive is under way is not missed.
    saver.signal = g_dbus_connection_signal_subscribe(bus, owner, saver.name, "ActiveChanged", nullptr, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, saver_active_changed, &saver, nullptr);
    saver.asking = adopt(g_cancellable_new());
    g_dbus_connection_call(bus, owner, saver.path, saver.name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, saver.asking.get(), saver_active_read, &saver);
}

// GLib also calls this at the start when nobody owns the name; active is false then and nothing is
// told. A service that goes while active would otherwise leave us locked, with no signal to clear
// it.
void SessionLockWatch::saver_vanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto& saver = *static_cast<ScreenSaver*>(data);
    forget_saver(saver);
    if (saver.active) {
        saver.active = false;
        saver.watch->update();
    }
}

void SessionLockWatch::saver_active_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                            GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    auto& saver = *static_cast<ScreenSaver*>(data);
    gboolean active = false;
    g_variant_get(parameters, "(b)", &active);
    saver.active = active;
    saver.watch->update();
}

void SessionLockWatch::saver_active_read(GObject* bus, GAsyncResult* result, gpointer data)
{
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error.reset()));
    if (cancelled(error.get())) return;
    auto& saver = *static_cast<ScreenSaver*>(data);
    saver.asking.reset();
    // The subscription stays, so a service that fails to answer can still report through
    // ActiveChanged; until then active keeps its value.
    if (!reply) {
        guard_callback(Following, [&] {
            log_warning(std::string("asking ") + saver.name + " whether the screen is locked",
                        Error{error_text(error.get())});
        });
        return;
    }
    gboolean active = false;
    g_variant_get(reply.get(), "(b)", &active);
    saver.active = active;
    saver.watch->update();
}

// Does nothing for a saver with neither a question nor a subscription, so it can be called
// repeatedly. It leaves active alone: saver_vanished needs the old value.
void SessionLockWatch::forget_saver(ScreenSaver& saver)
{
    if (saver.asking) g_cancellable_cancel(saver.asking.get());
    saver.asking.reset();
    if (saver.signal) g_dbus_connection_signal_unsubscribe(saver.watch->session_bus_.get(), saver.signal);
    saver.signal = 0;
}

// The handler hears only changes of the combined answer. If one saver turns active, it is told
// true; logind's hint following with true tells nothing, nor does the saver's end while the hint
// holds; the hint's return to false tells false.
void SessionLockWatch::update()
{
    bool locked = logind_locked_;
    for (const auto& saver : savers_) locked = locked || saver.active;
    if (locked == locked_) return;
    // Stored before the call, so locked() already gives the new answer inside the handler.
    locked_ = locked;
    if (on_change_) guard_callback(Following, [&] { on_change_(locked); });
}

}  // namespace shell::linux_shell
