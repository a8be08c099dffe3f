#pragma once
// Whether the user's session is locked, as the desktop tells it: logind's LockedHint for our
// session on the system bus, and the screensaver's ActiveChanged on the session bus (GNOME's and
// the freedesktop.org name). Either saying "locked" counts. A desktop that tells nothing counts as
// never locked. Everything is asynchronous; the handler runs on the main loop.
#include <gio/gio.h>

#include <array>
#include <functional>
#include <string>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

class SessionLockWatch {
public:
    // on_change: called whenever the answer to locked() changes.
    SessionLockWatch(GDBusConnection* session_bus, std::function<void(bool locked)> on_change);
    SessionLockWatch(const SessionLockWatch&) = delete;
    SessionLockWatch& operator=(const SessionLockWatch&) = delete;
    ~SessionLockWatch();

    bool locked() const { return locked_; }

private:
    // One screensaver service on the session bus, followed while its name has an owner.
    struct ScreenSaver {
        const char* name;
        const char* path;
        SessionLockWatch* watch = nullptr;
        guint name_watch = 0;
        guint signal = 0;
        bool active = false;
        GObjectPtr<GCancellable> asking;
    };

    static void system_bus_ready(GObject*, GAsyncResult* result, gpointer self);
    static void session_found(GObject* bus, GAsyncResult* result, gpointer self);
    static void locked_hint_read(GObject* bus, GAsyncResult* result, gpointer self);
    static void session_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                           GVariant* parameters, gpointer self);
    static void saver_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer saver);
    static void saver_vanished(GDBusConnection*, const gchar*, gpointer saver);
    static void saver_active_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer saver);
    static void saver_active_read(GObject* bus, GAsyncResult* result, gpointer saver);

    void logind_unavailable(const GError* error);
    static void forget_saver(ScreenSaver& saver);
    void update();

    std::function<void(bool)> on_change_;
    GObjectPtr<GDBusConnection> session_bus_;
    GObjectPtr<GDBusConnection> system_bus_;
    GObjectPtr<GCancellable> logind_asking_;
    guint logind_signal_ = 0;
    bool logind_locked_ = false;
    std::array<ScreenSaver, 2> savers_{{
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", nullptr, 0, 0, false, {}},
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", nullptr, 0, 0, false, {}},
    }};
    bool locked_ = false;
};

}  // namespace shell::linux_shell
