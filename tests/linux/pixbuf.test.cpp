/*
 * Converts images between plain RGBA bytes and GdkPixbuf in both directions and compares every
 * byte. The round trip shows that size, alpha and pixels survive; the other tests cover images
 * whose bytes don't match their size, and pixbufs without alpha whose rows are padded.
 */
#include "shell/linux/pixbuf.hpp"

#include <gtest/gtest.h>

#include <cstring>

using shell::linux_shell::pixbuf_from_rgba;
using shell::linux_shell::rgba_from_pixbuf;

namespace {

// Steps of 7 modulo 256 give 256 different values before they repeat (1, 8, 15 and so on), so
// swapped channels or shifted pixels show up in the comparison.
context::RgbaImage numbered(std::uint32_t width, std::uint32_t height)
{
    context::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = std::uint8_t(i * 7 + 1);
    return image;
}

}  // namespace

TEST(Pixbuf, RgbaSurvivesTheRoundTrip)
{
    for (auto [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {32u, 32u}, {5u, 7u}}) {
        const auto image = numbered(width, height);
        auto pixbuf = pixbuf_from_rgba(image);
        ASSERT_TRUE(pixbuf) << width << "x" << height;
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
        const auto back = rgba_from_pixbuf(pixbuf.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, width);
        EXPECT_EQ(back->height, height);
        EXPECT_EQ(back->rgba, image.rgba) << width << "x" << height;
    }
}

TEST(Pixbuf, MalformedImagesGiveNoPixbuf)
{
    // A 2x2 image needs 16 bytes; 15 and 17 miss that by one on either side.
    const context::RgbaImage cases[] = {
        {0, 4, {}},
        {4, 0, {}},
        {2, 2, std::vector<std::uint8_t>(15)},
        {2, 2, std::vector<std::uint8_t>(17)},
    };
    for (const auto& image : cases) EXPECT_FALSE(pixbuf_from_rgba(image)) << image.width << "x" << image.height;
}

// Three bytes a pixel leaves padding at the end of each row; the padding stays behind and the
// pixels become opaque.
TEST(Pixbuf, RgbPixbufBecomesOpaqueRgbaWithoutRowPadding)
{
    auto rgb = shell::linux_shell::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, 3, 2));
    ASSERT_TRUE(rgb);
    const int stride = gdk_pixbuf_get_rowstride(rgb.get());
    // Three pixels of three bytes fill 9 bytes; without padding the test would prove nothing.
    ASSERT_GT(stride, 9) << "the case needs a padded row";
    guchar* pixels = gdk_pixbuf_get_pixels(rgb.get());
    // Marks the padding, so that a copy which takes it along differs from the expected bytes.
    std::memset(pixels, 0xEE, std::size_t(stride) * 2);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 9; ++i) pixels[row * stride + i] = guchar(row * 9 + i);

    const auto image = rgba_from_pixbuf(rgb.get());
    ASSERT_TRUE(image);
    // Pixel 3 opens the second row and must come out as 9, 10, 11, 255.
    std::vector<std::uint8_t> expected;
    for (int pixel = 0; pixel < 6; ++pixel)
        expected.insert(expected.end(),
                        {std::uint8_t(pixel * 3), std::uint8_t(pixel * 3 + 1), std::uint8_t(pixel * 3 + 2), 255});
    EXPECT_EQ(image->rgba, expected);
}
