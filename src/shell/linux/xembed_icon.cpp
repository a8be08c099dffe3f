/*
 * Wraps a GtkStatusIcon and turns its button signals into TrayEvents for the owner's pointer
 * handler, while changes in embedding go to a second handler. The signals carry a bare pointer to
 * the wrapper, so it can be neither copied nor left connected when it dies. Two free functions
 * tell whether an XEmbed tray can exist on this display and whether one is running now.
 */
#include "shell/linux/xembed_icon.hpp"

#include <gdk/gdkx.h>

#include <string>

#include "shell/callback_guard.hpp"
#include "shell/linux/pixbuf.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one way GTK offers to reach an XEmbed tray.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::linux_shell {
namespace {

MouseButton button_of(guint button)
{
    // GDK numbers the buttons 1 left, 2 middle, 3 right; any other number, such as 8, also counts
    // as left.
    switch (button) {
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    default: return MouseButton::Left;
    }
}

}  // namespace

XEmbedIcon::XEmbedIcon(const context::RgbaImage& icon, const std::string& tooltip, PointerHandler on_pointer,
                       std::function<void()> on_embedded)
    : on_pointer_(std::move(on_pointer)), on_embedded_(std::move(on_embedded))
{
    auto pixbuf = pixbuf_from_rgba(icon);
    // Without a pixbuf an empty status icon is made, so the calls below still have an object to
    // work on.
    icon_ = adopt(pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new());
    gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
    gtk_status_icon_set_title(icon_.get(), tooltip.c_str());
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(pressed), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(released), this);
    // GTK docks the icon by itself whenever a tray manager takes the selection, also later on.
    g_signal_connect(icon_.get(), "notify::embedded", G_CALLBACK(embedding_changed), this);
}

XEmbedIcon::~XEmbedIcon()
{
    // Disconnected before hiding, because hiding can change the embedded property and would call
    // back into an object being destroyed.
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), false);
}

void XEmbedIcon::set_visible(bool visible)
{
    gtk_status_icon_set_visible(icon_.get(), visible);
}

bool XEmbedIcon::hosted() const
{
    return gtk_status_icon_get_visible(icon_.get()) && gtk_status_icon_is_embedded(icon_.get());
}

void XEmbedIcon::embedding_changed(GObject*, GParamSpec*, gpointer self)
{
    guard_callback("following the XEmbed tray", [&] { static_cast<XEmbedIcon*>(self)->on_embedded_(); });
}

gboolean XEmbedIcon::pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self)
{
    auto* icon = static_cast<XEmbedIcon*>(self);
    // A double click brings its own event besides the presses and releases.
    if (event->type == GDK_BUTTON_PRESS)
        icon->deliver(TrayEventKind::Click, event, ButtonState::Down);
    else if (event->type == GDK_2BUTTON_PRESS)
        icon->deliver(TrayEventKind::DoubleClick, event, ButtonState::Down);
    // True ends the handling here, so GTK does not go on to emit its own activate or popup-menu
    // signal. A triple press is swallowed too, without an event.
    return true;
}

gboolean XEmbedIcon::released(GtkStatusIcon*, GdkEventButton* event, gpointer self)
{
    static_cast<XEmbedIcon*>(self)->deliver(TrayEventKind::Click, event, ButtonState::Up);
    return true;
}

void XEmbedIcon::deliver(TrayEventKind kind, const GdkEventButton* event, ButtonState state)
{
    const TrayEvent tray{kind, button_of(event->button), state};
    // Only a release passes its GDK event on; a press gives null. The event belongs to GTK and is
    // borrowed for the call.
    const auto* release = state == ButtonState::Up ? reinterpret_cast<const GdkEvent*>(event) : nullptr;
    guard_callback("answering a tray icon click", [&] { on_pointer_(tray, release); });
}

bool on_x11_display()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

bool xembed_manager_present()
{
    // Must come first: the gdk_x11 calls below are valid only on an X11 display.
    if (!on_x11_display()) return false;
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // Screen 0 gives _NET_SYSTEM_TRAY_S0.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    // Zero is X11's None, meaning no owner. The answer holds only for this moment, since a tray
    // may start or quit later.
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != 0;
}

}  // namespace shell::linux_shell
