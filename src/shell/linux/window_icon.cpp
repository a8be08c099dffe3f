// The default window icon: the embedded icon image decoded at the large-icon size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <span>

#include "shell/builder.hpp"
#include "shell/linux/gobject_ptr.hpp"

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

    auto loader = adopt(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(scale_to_large_icon), nullptr);
    GError* raw_error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), images[0].data(), images[0].size(), &raw_error);
    GErrorPtr error(raw_error);
    raw_error = nullptr;
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? &raw_error : nullptr) && ok;
    error.reset(raw_error);
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8) return std::nullopt;

    // Images without an alpha channel become fully opaque.
    auto pixbuf = adopt(gdk_pixbuf_add_alpha(decoded, false, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());

    context::RgbaImage image{std::uint32_t(width), std::uint32_t(height), {}};
    image.rgba.resize(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.rgba.data() + std::size_t(y) * width * 4, pixels + std::size_t(y) * stride,
                    std::size_t(width) * 4);
    return image;
}

}  // namespace shell
