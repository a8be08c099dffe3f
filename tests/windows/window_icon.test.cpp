// The default window icon read back from this test program's own icon resource, which is the
// program's (the build links the same resources into both).
#include <gtest/gtest.h>

#include "shell/builder.hpp"
#include "shell/windows/win32.hpp"

TEST(DefaultWindowIcon, HasTheSystemsLargeIconSizeAndItsTransparency)
{
    const auto icon = shell::load_default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, std::uint32_t(::GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(icon->height, std::uint32_t(::GetSystemMetrics(SM_CYICON)));
    ASSERT_EQ(icon->rgba.size(), std::size_t(icon->width) * icon->height * 4);

    // The artwork is a round badge: see-through corners, an opaque centre.
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon->rgba[(y * icon->width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(icon->width / 2, icon->height / 2), 255);
}
