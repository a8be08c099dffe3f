#include "context/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
namespace utf8 = context::utf8;

struct StepCase {
    std::string text;
    std::size_t at;
    char32_t code;  // when well formed
    std::size_t length;
    bool well_formed;
};

const StepCase StepCases[] = {
    // the edges of each length and of the surrogate gap
    {"\0"s, 0, 0x0, 1, true},
    {"\x7F", 0, 0x7F, 1, true},
    {"\xC2\x80", 0, 0x80, 2, true},
    {"\xDF\xBF", 0, 0x7FF, 2, true},
    {"\xE0\xA0\x80", 0, 0x800, 3, true},
    {"\xED\x9F\xBF", 0, 0xD7FF, 3, true},
    {"\xEE\x80\x80", 0, 0xE000, 3, true},
    {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
    {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
    {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
    {"a\xC3\xA9z", 1, 0xE9, 2, true},
    // never a lead byte: one byte each
    {"\x80", 0, 0, 1, false},
    {"\xBF", 0, 0, 1, false},
    {"\xC0\xAF", 0, 0, 1, false},
    {"\xC1\xBF", 0, 0, 1, false},
    {"\xF5\x80\x80\x80", 0, 0, 1, false},
    {"\xFF", 0, 0, 1, false},
    // overlong, surrogate and above U+10FFFF: the first trailing byte is already out of range
    {"\xE0\x9F\xBF", 0, 0, 1, false},
    {"\xED\xA0\x80", 0, 0, 1, false},
    {"\xF0\x8F\xBF\xBF", 0, 0, 1, false},
    {"\xF4\x90\x80\x80", 0, 0, 1, false},
    // cut short, at the end or by another byte: the prefix so far is one subpart
    {"\xC3", 0, 0, 1, false},
    {"\xC3z", 0, 0, 1, false},
    {"\xE2\x82", 0, 0, 2, false},
    {"\xE2\x82z", 0, 0, 2, false},
    {"\xF0\x9F\x8E", 0, 0, 3, false},
    {"\xF0\x9F\x8E\xC3\xA9", 0, 0, 3, false},
    {"a\xE2\x82", 1, 0, 2, false},
};

TEST(Utf8, DecodesOneSequenceOrTheMaximalIllFormedSubpart)
{
    for (const StepCase& c : StepCases) {
        const std::string shown = testing::PrintToString(c.text) + " at " + std::to_string(c.at);
        const utf8::Sequence sequence = utf8::decode_at(c.text, c.at);
        EXPECT_EQ(sequence.well_formed, c.well_formed) << shown;
        EXPECT_EQ(sequence.length, c.length) << shown;
        if (c.well_formed) {
            EXPECT_EQ(sequence.code, c.code) << shown;
        }
    }
}

TEST(Utf8, ValidationAndDecodingAgreeWithTheSteps)
{
    // Each table text stepped from its start is one whole sequence or begins ill-formed.
    for (const StepCase& c : StepCases) {
        if (c.at != 0) continue;
        EXPECT_EQ(utf8::is_valid(c.text), c.well_formed) << testing::PrintToString(c.text);
        const auto codes = utf8::decode(c.text);
        ASSERT_EQ(codes.has_value(), c.well_formed) << testing::PrintToString(c.text);
        if (c.well_formed) {
            EXPECT_EQ(*codes, std::u32string(1, c.code));
        }
    }
    EXPECT_TRUE(utf8::is_valid(""));
    EXPECT_EQ(utf8::decode(""), std::u32string());
    EXPECT_EQ(utf8::decode("a\xC3\xA9\xD8\xB1\xF0\x9F\x8E\xB5"), U"a\u00E9\u0631\U0001F3B5");
    // One bad byte anywhere spoils the whole text.
    EXPECT_FALSE(utf8::is_valid("\xD8\xB1\xD8\xA7\xFF"));
    EXPECT_FALSE(utf8::decode("abc\xC3"));
}

TEST(Utf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter)
{
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Unicode's own examples of the recommended practice, then a few of ours.
    const Case cases[] = {
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", R + R + R + R + R + R + R + R + "A"},
        {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", R + R + R + R + R + R + R + R + "A"},
        {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", R + R + R + R + R + "A" + R + R + "B"},
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", R + R + R + R + "A"},
        {"", ""},
        {"\xD8\xB1\xD8\xA7\xD8\xAF\xDB\x8C\xD9\x88 \xF0\x9F\x93\xBB",
         "\xD8\xB1\xD8\xA7\xD8\xAF\xDB\x8C\xD9\x88 \xF0\x9F\x93\xBB"},
        {"/a\0b"s, "/a\0b"s},
        {"\xEF\xBF\xBD", R},  // a replacement character already there is valid text
        {"x\xF0\x9F\x8E", "x" + R},
    };
    for (const Case& c : cases) {
        const std::string repaired = utf8::replace_invalid(c.bytes);
        EXPECT_EQ(repaired, c.expected) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(utf8::is_valid(repaired)) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, EveryScalarValueEncodesAndDecodesBack)
{
    std::string out;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code == 0xD800) code = 0xE000;
        out.clear();
        utf8::append(out, code);
        const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        const auto shown = static_cast<std::uint32_t>(code);
        ASSERT_EQ(out.size(), length) << std::hex << shown;
        const utf8::Sequence sequence = utf8::decode_at(out, 0);
        ASSERT_TRUE(sequence.well_formed) << std::hex << shown;
        ASSERT_EQ(static_cast<std::uint32_t>(sequence.code), shown);
        ASSERT_EQ(sequence.length, length) << std::hex << shown;
    }
}

TEST(Utf8, AppendingANonScalarValueWritesTheReplacementCharacter)
{
    for (char32_t code : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF}, char32_t{0x110000},
                          char32_t{0xFFFFFFFF}}) {
        std::string out = "a";
        utf8::append(out, code);
        EXPECT_EQ(out, "a\xEF\xBF\xBD") << std::hex << static_cast<std::uint32_t>(code);
    }
}

}  // namespace
