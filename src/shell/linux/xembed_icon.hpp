#pragma once
// The XEmbed tray icon (GtkStatusIcon): shown while no StatusNotifierWatcher holds our item,
// for panels that only offer the older system tray protocol.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "context/image.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

class XEmbedIcon {
public:
    // The pointer event and, for a release, its GDK event.
    using PointerHandler = std::function<void(const TrayEvent&, const GdkEvent* release)>;

    // on_embedded: a tray manager took the icon, or let it go.
    XEmbedIcon(const context::RgbaImage& icon, const std::string& tooltip, PointerHandler on_pointer,
               std::function<void()> on_embedded);
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;
    ~XEmbedIcon();

    void set_visible(bool visible);
    // Shown, and sitting in a tray manager's tray.
    bool hosted() const;

private:
    static gboolean pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean released(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void embedding_changed(GObject*, GParamSpec*, gpointer self);
    void deliver(TrayEventKind kind, const GdkEventButton* event, ButtonState state);

    GObjectPtr<GtkStatusIcon> icon_;
    PointerHandler on_pointer_;
    std::function<void()> on_embedded_;
};

// Whether the default display is an X11 one: XEmbed, the root window and screen coordinates
// exist there only.
bool on_x11_display();

// Whether a system tray manager owns the tray selection of the default screen.
bool xembed_manager_present();

}  // namespace shell::linux_shell
