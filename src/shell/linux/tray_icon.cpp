// The same click rules and pop-up menu for both forms of the tray icon.
#include "shell/linux/tray_icon.hpp"

#include <libdbusmenu-glib/server.h>

#include <optional>

#include "shell/app.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/exported_menu.hpp"
#include "shell/linux/loop_timer.hpp"
#include "shell/linux/pixbuf.hpp"
#include "shell/linux/session_lock_watch.hpp"
#include "shell/linux/status_notifier_item.hpp"
#include "shell/linux/xembed_icon.hpp"
#include "shell/log.hpp"
#include "shell/timings.hpp"

namespace shell::linux_shell {
namespace {

constexpr char MenuPath[] = "/MenuBar";

using GdkEventPtr = Handle<GdkEvent, gdk_event_free>;

class LinuxTrayIcon final : public TrayIcon {
public:
    LinuxTrayIcon(App& app, TrayIconDefinition definition, std::shared_ptr<ExportedMenu> menu)
        : app_(app), definition_(std::move(definition)), menu_(std::move(menu))
    {
        if (menu_)
            menu_->on_choice = [this](const std::string& id) {
                if (definition_.on_menu) definition_.on_menu(app_, MenuEvent{id});
                // A choice may end the process (Quit): the panel's reply leaves first. Only
                // queued bytes are written to the local socket; nothing waits for the peer.
                GErrorPtr error;
                if (bus_ && !g_dbus_connection_flush_sync(bus_.get(), nullptr, &error.reset()))
                    log_warning("sending the tray menu's answer", Error{error_text(error.get())});
            };
        follow_hosts();
    }

    ~LinuxTrayIcon() override
    {
        if (menu_) menu_->on_choice = nullptr;
    }

    Status export_on(GDBusConnection* bus)
    {
        bus_ = retain(bus);
        if (menu_) {
            menu_server_ = adopt(dbusmenu_server_new(MenuPath));
            // The server takes a reference of its own.
            dbusmenu_server_set_root(menu_server_.get(), menu_->root());
        }
        StatusNotifierProperties properties{
            .id = std::string(app_.context().identity->identifier),
            .title = definition_.tooltip,
            .icon = definition_.icon,
            .menu_path = menu_ ? MenuPath : "",
        };
        StatusNotifierHandlers handlers{
            .click =
                [this](MouseButton button, GdkPoint spot) {
                    click(button);
                    if (button == MouseButton::Left && definition_.show_menu_on_left_click) popup_menu_at(spot);
                },
            .context_menu = [this](GdkPoint spot) { popup_menu_at(spot); },
            .hosted =
                [this](bool hosted) {
                    item_hosted_ = hosted;
                    show_fallback(!hosted);
                    follow_hosts();
                },
        };
        auto item = StatusNotifierItem::create(bus, std::move(properties), std::move(handlers));
        if (!item) return std::unexpected(item.error());
        item_ = std::move(*item);
        // Desktops switch their tray off while the screen is locked (GNOME disables its extensions):
        // a host gone then is no missing tray.
        lock_watch_ = std::make_unique<SessionLockWatch>(bus, [this](bool locked) {
            if (locked) host_wait_.reset();
            follow_hosts();
        });
        return {};
    }

    // The XEmbed icon stands in while no watcher holds the item, where there can be an XEmbed tray.
    void show_fallback(bool wanted)
    {
        if (wanted && !fallback_ && on_x11_display())
            fallback_ = std::make_unique<XEmbedIcon>(
                definition_.icon, definition_.tooltip,
                [this](const TrayEvent& event, const GdkEvent* release) { pointer(event, release); },
                [this] { follow_hosts(); });
        if (fallback_) fallback_->set_visible(wanted);
    }

    bool hosted() const override { return reported_.value_or(true); }

private:
    bool hosted_now() const { return item_hosted_ || (fallback_ && fallback_->hosted()); }

    // Called whenever a host may have taken or dropped either form of the icon, and when the
    // session is locked or unlocked. A host is reported at once; its absence only once the wait is
    // over, so a restarting panel goes unnoticed. No wait runs while the session is locked: the
    // unlock starts a whole one, which the desktop's tray gets to come back in.
    void follow_hosts()
    {
        if (hosted_now()) {
            host_wait_.reset();
            report_hosted(true);
        } else if (!host_wait_ && reported_ != false && !(lock_watch_ && lock_watch_->locked())) {
            host_wait_ = start_loop_timer(waited(timings::TrayHostWait), [this] { host_wait_over(); });
        }
    }

    void host_wait_over()
    {
        host_wait_.reset();
        if (!hosted_now()) report_hosted(false);
    }

    void report_hosted(bool hosted)
    {
        if (reported_ == hosted) return;
        reported_ = hosted;
        if (definition_.on_host)
            guard_callback("answering whether a tray host shows the icon", [&] { definition_.on_host(app_, hosted); });
    }

    // Activate and friends stand for a whole click: the press, then the release.
    void click(MouseButton button)
    {
        for (auto state : {ButtonState::Down, ButtonState::Up}) deliver(TrayEvent{TrayEventKind::Click, button, state});
    }

    void pointer(const TrayEvent& event, const GdkEvent* release)
    {
        deliver(event);
        const bool right_release =
            event.kind == TrayEventKind::Click && event.button == MouseButton::Right && event.state == ButtonState::Up;
        const bool left_release =
            event.kind == TrayEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up;
        if (right_release || (left_release && definition_.show_menu_on_left_click)) popup_menu(release);
    }

    void deliver(const TrayEvent& event)
    {
        if (definition_.on_tray)
            guard_callback("answering a tray icon click", [&] { definition_.on_tray(app_, event); });
    }

    void popup_menu(const GdkEvent* trigger)
    {
        if (menu_ && trigger) gtk_menu_popup_at_pointer(menu_->popup(), trigger);
    }

    // Asked over D-Bus, with the screen position the host gives. Wayland has no screen
    // coordinates and no surface of ours to hang the menu on: there the host shows the exported menu.
    void popup_menu_at(GdkPoint spot)
    {
        if (!menu_) return;
        GdkScreen* screen = gdk_screen_get_default();
        if (!on_x11_display() || !screen) {
            if (!popup_refused_)
                log_warning("opening the tray menu where the tray host asks",
                            Error{"this display has no screen coordinates; the tray host shows the exported menu"});
            popup_refused_ = true;
            return;
        }
        // GTK takes the grab with the device of the event that asked for the menu; the host's click
        // happened in another program, so a right-button press stands in for it.
        GdkWindow* root = gdk_screen_get_root_window(screen);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_screen_get_display(screen));
        GdkEventPtr trigger(gdk_event_new(GDK_BUTTON_PRESS));
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        trigger->button.button = GDK_BUTTON_SECONDARY;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x_root = spot.x;
        trigger->button.y_root = spot.y;
        if (seat) gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(seat));
        const GdkRectangle rect{spot.x, spot.y, 1, 1};
        gtk_menu_popup_at_rect(menu_->popup(), root, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               trigger.get());
    }

    App& app_;
    TrayIconDefinition definition_;
    std::shared_ptr<ExportedMenu> menu_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<DbusmenuServer> menu_server_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<XEmbedIcon> fallback_;
    bool item_hosted_ = false;
    bool popup_refused_ = false;
    std::optional<bool> reported_;
    std::unique_ptr<SessionLockWatch> lock_watch_;
    std::unique_ptr<Timer> host_wait_;  // last: gone before anything its callback uses
};

}  // namespace

Result<std::shared_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconDefinition definition)
{
    auto menu = std::dynamic_pointer_cast<ExportedMenu>(definition.menu);
    if (definition.menu && !menu) return fail("the tray menu was not created by this shell");
    if (!pixbuf_from_rgba(definition.icon)) return fail("the tray icon's image is empty or malformed");

    GErrorPtr error;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.reset()));
    if (!bus && !xembed_manager_present())
        return fail("no system tray: no D-Bus session bus to export the tray icon on (" + error_text(error.get()) +
                    ") and no XEmbed tray manager on the display");

    auto icon = std::make_shared<LinuxTrayIcon>(app, std::move(definition), std::move(menu));
    if (!bus) {
        log_warning("connecting to the session bus for the tray icon; the XEmbed icon stands in",
                    Error{error_text(error.get())});
        icon->show_fallback(true);
        return std::shared_ptr<TrayIcon>(icon);
    }
    // The tray lives on when the bus goes: the XEmbed icon may still serve.
    g_dbus_connection_set_exit_on_close(bus.get(), false);
    if (auto exported = icon->export_on(bus.get()); !exported) return std::unexpected(exported.error());
    return std::shared_ptr<TrayIcon>(icon);
}

}  // namespace shell::linux_shell
