// The default window icon: the embedded icon image decoded at the large-icon size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "shell/builder.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/pixbuf.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
std::span<const std::span<const std::uint8_t>> embedded_icon_images();  // generated
}

namespace shell {
namespace {

constexpr int LargeIconSize = 32;

void scale_to_large_icon(GdkPixbufLoader* loader, int, int, gpointer)
{
    gdk_pixbuf_loader_set_size(loader, LargeIconSize, LargeIconSize);
}

}  // namespace

std::optional<context::RgbaImage> load_default_window_icon()
{
    using namespace linux_shell;
    auto images = embedded_icon_images();
    if (images.empty()) return std::nullopt;

    // The embedded icon is the build's own PNG: naming its type spares the loader's sniffing, which
    // maps the whole MIME database into the process.
    GErrorPtr error;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", &error.reset()));
    if (!loader) {
        log_warning("decoding the embedded window icon", Error{error_text(error.get())});
        return std::nullopt;
    }
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(scale_to_large_icon), nullptr);
    const bool written = gdk_pixbuf_loader_write(loader.get(), images[0].data(), images[0].size(), &error.reset());
    // Closed in any case; only the first error is kept.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error.reset() : nullptr);
    if (!written || !closed) {
        log_warning("decoding the embedded window icon", Error{error_text(error.get())});
        return std::nullopt;
    }
    return rgba_from_pixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace shell
