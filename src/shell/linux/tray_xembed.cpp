/*
 * Shows the tray icon through a GtkStatusIcon and translates its mouse events. GTK calls the
 * static handlers with the object as user data; they choose the event kind, and a shared step adds
 * button, position and icon area before calling the owner's handler. Images arrive as packed RGBA
 * and become pixbufs first. Whether the display has a tray manager can be asked without creating
 * an icon.
 */
#include "shell/linux/tray_xembed.hpp"

#include <gdk/gdkx.h>

#include <cstring>
#include <string>

// GtkStatusIcon is deprecated in GTK 3 but is the one way GTK offers to reach an XEmbed tray.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::linux_shell {
namespace {

// Anything but 2 and 3 counts as left, so a side button numbered 8 does too.
MouseButton button_of(guint button)
{
    switch (button) {
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    default: return MouseButton::Left;
    }
}

}  // namespace

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const context::RgbaImage& image)
{
    // The product is computed in size_t; a 22x22 image must bring exactly 1936 bytes, since with
    // fewer the copy below would read past its end.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return nullptr;
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, int(image.width), int(image.height)));
    if (!pixbuf) return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // Goes row by row because the pixbuf's stride may exceed width * 4, while the source rows are
    // packed.
    for (std::uint32_t row = 0; row < image.height; ++row)
        std::memcpy(pixels + std::size_t(row) * stride, image.rgba.data() + std::size_t(row) * image.width * 4,
                    std::size_t(image.width) * 4);
    return pixbuf;
}

XEmbedIcon::XEmbedIcon(const context::RgbaImage& icon, const std::string& tooltip, PointerHandler on_pointer)
    : on_pointer_(std::move(on_pointer))
{
    auto pixbuf = pixbuf_from_rgba(icon);
    icon_ = adopt(pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new());
    gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
    gtk_status_icon_set_title(icon_.get(), tooltip.c_str());
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(pressed), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(released), this);
}

XEmbedIcon::~XEmbedIcon()
{
    // The handlers hold a bare pointer to this object, so they must go even if something else
    // still references the icon.
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), false);
}

void XEmbedIcon::set_visible(bool visible)
{
    gtk_status_icon_set_visible(icon_.get(), visible);
}

gboolean XEmbedIcon::pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self)
{
    auto* icon = static_cast<XEmbedIcon*>(self);
    // A double click brings its own event besides the presses and releases.
    if (event->type == GDK_BUTTON_PRESS)
        icon->deliver(TrayEventKind::Click, event, ButtonState::Down);
    else if (event->type == GDK_2BUTTON_PRESS)
        icon->deliver(TrayEventKind::DoubleClick, event, ButtonState::Down);
    // True keeps GTK from going on to its own activate and popup-menu signals.
    return true;
}

gboolean XEmbedIcon::released(GtkStatusIcon*, GdkEventButton* event, gpointer self)
{
    static_cast<XEmbedIcon*>(self)->deliver(TrayEventKind::Click, event, ButtonState::Up);
    return true;
}

void XEmbedIcon::deliver(TrayEventKind kind, const GdkEventButton* event, ButtonState state)
{
    TrayEvent tray;
    tray.kind = kind;
    tray.button = button_of(event->button);
    tray.state = state;
    tray.position = {event->x_root, event->y_root};
    GdkRectangle area{};
    if (gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr))
        tray.rect = {{double(area.x), double(area.y)}, double(area.width), double(area.height)};
    try {
        // A release goes along as the trigger for a pop-up menu; the event belongs to GTK, so the
        // pointer must not be kept after the call.
        on_pointer_(tray, state == ButtonState::Up ? reinterpret_cast<const GdkEvent*>(event) : nullptr);
    } catch (...) {
        // A GTK signal: nothing may unwind through it.
    }
}

bool xembed_manager_present()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // A tray manager owns one selection per screen, _NET_SYSTEM_TRAY_S0 for screen 0; no owner
    // means no tray at this moment.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != 0;
}

}  // namespace shell::linux_shell
