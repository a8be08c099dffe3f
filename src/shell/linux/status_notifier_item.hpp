#pragma once
// The tray icon as a StatusNotifierItem on the session bus, registered with the panel's
// StatusNotifierWatcher whenever one is (or comes) on the bus.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/image.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

struct StatusNotifierProperties {
    std::string id;
    std::string title;  // also the tooltip's text
    context::RgbaImage icon;
    std::string menu_path;  // where the dbusmenu is exported; empty when there is no menu
};

struct StatusNotifierHandlers {
    // Activate, SecondaryActivate, ContextMenu, with the screen position the host gives.
    std::function<void(MouseButton, GdkPoint)> click;
    std::function<void(GdkPoint)> context_menu;  // after the right click: show the menu
    std::function<void(bool hosted)> hosted;     // a watcher took the item, or none holds it now
};

class StatusNotifierItem {
public:
    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, StatusNotifierProperties properties,
                                                              StatusNotifierHandlers handlers);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
    ~StatusNotifierItem();

private:
    StatusNotifierItem() = default;

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer self);
    static void name_acquired(GDBusConnection*, const gchar* name, gpointer self);
    static void name_lost(GDBusConnection* bus, const gchar* name, gpointer self);
    static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void registered(GObject* bus, GAsyncResult* result, gpointer self);

    void try_register();
    void report_hosted(bool hosted);

    GObjectPtr<GDBusConnection> bus_;
    StatusNotifierProperties properties_;
    StatusNotifierHandlers handlers_;
    std::vector<std::uint8_t> argb_;
    std::string service_;  // the name the watcher is given
    guint object_id_ = 0;
    guint owner_id_ = 0;
    guint watch_id_ = 0;
    bool watcher_present_ = false;
    GObjectPtr<GCancellable> registering_;
};

// IconPixmap's pixel format: ARGB32 in network byte order, from 8-bit RGBA.
std::vector<std::uint8_t> argb32_from_rgba(const context::RgbaImage& image);

}  // namespace shell::linux_shell
