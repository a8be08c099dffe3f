#include "shell/windows/encodings/utf16.hpp"

#include <gtest/gtest.h>

using shell::windows::to_utf16;
using shell::windows::to_utf8;
using shell::windows::to_utf8_strict;

TEST(Utf16, RoundTripsEveryPlane)
{
    const std::string text = "Radio Zelmora \xC2\xB7 \xD8\xB1\xD8\xA7\xD8\xAF\xDB\x8C\xD9\x88 \xF0\x9F\x8E\xB5";
    const std::u16string units = to_utf16(text);
    EXPECT_EQ(units.back(), u'\xDFB5');  // the last character needs a surrogate pair
    EXPECT_EQ(to_utf8(units), text);
    EXPECT_EQ(to_utf8_strict(units), text);
}

TEST(Utf16, UnpairedSurrogatesAndInvalidUtf8)
{
    struct Case {
        std::u16string units;
        std::string replaced;
    };
    const Case cases[] = {
        {u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},  // lone high surrogate
        {u"\xDC00", "\xEF\xBF\xBD"},             // lone low surrogate
        {u"x\xD83C", "x\xEF\xBF\xBD"},           // high surrogate at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.units), c.replaced);
        EXPECT_EQ(to_utf8_strict(c.units), std::nullopt);
    }
    EXPECT_EQ(to_utf16("a\xFF" "b"), u"a\xFFFD" "b");
}
