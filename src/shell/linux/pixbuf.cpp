/*
 * Copies pixels between tightly packed RGBA images and pixbufs, whose rows may take more bytes
 * than their pixels; both directions go row by row and give a result that owns its pixels.
 */
#include "shell/linux/pixbuf.hpp"

#include <cstring>

namespace shell::linux_shell {

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const context::RgbaImage& image)
{
    // A 3x2 image must hold exactly 3 * 2 * 4 = 24 bytes; with fewer, the row copies below would
    // read past its end.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return {};
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, int(image.width), int(image.height)));
    if (!pixbuf) return {};
    // Rows of a pixbuf may be padded: copied one by one.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (std::uint32_t row = 0; row < image.height; ++row)
        std::memcpy(pixels + std::size_t(row) * stride, image.rgba.data() + std::size_t(row) * image.width * 4,
                    std::size_t(image.width) * 4);
    return pixbuf;
}

std::optional<context::RgbaImage> rgba_from_pixbuf(GdkPixbuf* source)
{
    if (!source || gdk_pixbuf_get_bits_per_sample(source) != 8) return std::nullopt;
    // The result is a new pixbuf with four channels whether or not the source had alpha, which the
    // copy of width * 4 bytes a row relies on.
    auto pixbuf = adopt(gdk_pixbuf_add_alpha(source, false, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());

    context::RgbaImage image{std::uint32_t(width), std::uint32_t(height), {}};
    image.rgba.resize(std::size_t(width) * height * 4);
    for (int row = 0; row < height; ++row)
        std::memcpy(image.rgba.data() + std::size_t(row) * width * 4, pixels + std::size_t(row) * stride,
                    std::size_t(width) * 4);
    return image;
}

}  // namespace shell::linux_shell
