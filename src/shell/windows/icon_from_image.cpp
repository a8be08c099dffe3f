#include "shell/windows/icon_from_image.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "shell/windows/os_failure.hpp"

namespace shell::windows {
namespace {

// Far beyond any icon; keeps the size arithmetic and GDI's own limits out of reach.
constexpr std::uint32_t LargestSide = 4096;

// The monochrome mask: a set bit is a transparent pixel for whoever ignores the alpha channel.
// Its rows are padded to whole 16-bit words, as CreateBitmap wants them.
std::vector<std::uint8_t> transparency_mask(const context::RgbaImage& image)
{
    const std::size_t stride = ((image.width + 15) / 16) * 2;
    std::vector<std::uint8_t> mask(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (image.rgba[(std::size_t{y} * image.width + x) * 4 + 3] == 0)
                mask[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return mask;
}

}  // namespace

Result<UniqueIcon> icon_from_image(const context::RgbaImage& image)
{
    if (image.width == 0 || image.height == 0 || image.width > LargestSide || image.height > LargestSide ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return fail("the icon image is empty or its pixel data does not match its size");

    // 32 bits per pixel with an alpha mask, rows top-down (negative height).
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    UniqueBitmap color(
        ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || !bits) return os_failure("creating the icon's colour bitmap");
    // Icons take straight (not premultiplied) alpha: only red and blue trade places.
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    ::GdiFlush();

    const std::vector<std::uint8_t> mask_bits = transparency_mask(image);
    UniqueBitmap mask(
        ::CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, mask_bits.data()));
    if (!mask) return os_failure("creating the icon's mask bitmap");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = color.get();
    // The icon keeps copies of both bitmaps; ours go when this returns.
    UniqueIcon icon(::CreateIconIndirect(&info));
    if (!icon) return os_failure("creating an icon from the image");
    return icon;
}

}  // namespace shell::windows
