#include "shell/windows/encodings/run_registration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace win = shell::windows;
using Bytes = std::vector<std::uint8_t>;

TEST(RunRegistration, CommandLineQuotesThePathAndJoinsArguments)
{
    const std::vector<std::string> hidden{"--hidden"};
    EXPECT_EQ(win::run_command_line("C:\\Program Files\\Radio Zelmora\\RadioZelmora.exe", hidden),
              "\"C:\\Program Files\\Radio Zelmora\\RadioZelmora.exe\" --hidden");

    const std::vector<std::string> two{"--hidden", "--x"};
    EXPECT_EQ(win::run_command_line("/opt/z", two), "\"/opt/z\" --hidden --x");
}

TEST(RunRegistration, CommandValueIsUtf16LeWithTerminator)
{
    struct Case {
        const char* text;
        Bytes expected;
    };
    const Case cases[] = {
        {"", {0, 0}},
        {"\"a\" -", {'"', 0, 'a', 0, '"', 0, ' ', 0, '-', 0, 0, 0}},
        {"\xc3\xa9", {0xE9, 0x00, 0, 0}},                      // U+00E9, two UTF-8 bytes
        {"\xd8\xb1", {0x31, 0x06, 0, 0}},                      // U+0631, Persian re
        {"\xe2\x82\xac", {0xAC, 0x20, 0, 0}},                  // U+20AC, three bytes
        {"\xf0\x9f\x8e\xb5", {0x3C, 0xD8, 0xB5, 0xDF, 0, 0}},  // U+1F3B5: a surrogate pair
    };
    for (const Case& c : cases) {
        const auto data = win::command_value_data(c.text);
        ASSERT_TRUE(data) << c.text;
        EXPECT_EQ(*data, c.expected) << c.text;
    }
}

TEST(RunRegistration, CommandValueRefusesInvalidUtf8)
{
    const char* invalid[] = {
        "\x80",              // stray continuation byte
        "\xc3",              // truncated sequence
        "\xc0\xaf",          // overlong '/'
        "\xed\xa0\x80",      // encoded surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "a\xffz",
    };
    for (const char* text : invalid) {
        const auto data = win::command_value_data(text);
        ASSERT_FALSE(data) << text;
        EXPECT_EQ(data.error().os_code, win::ErrorNoUnicodeTranslation);
    }
}

TEST(RunRegistration, ApprovalRule)
{
    struct Case {
        Bytes data;
        bool approved;
    };
    const Case cases[] = {
        {{}, true},
        {{0x03, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, true},  // shorter than 8 bytes
        {{0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0x03, 0, 0, 0, 0, 0, 0, 0, 0}, true},                                    // only the last 8 bytes count
        {{0x03, 0, 0, 0, 0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x01}, false},  // switched off
        {{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {{1, 0, 0, 0, 0, 0, 0, 0}, false},  // exactly 8 bytes, first non-zero
    };
    for (const Case& c : cases) EXPECT_EQ(win::is_approved(c.data), c.approved) << ::testing::PrintToString(c.data);

    // What enable writes must read back as switched on.
    EXPECT_TRUE(win::is_approved(win::ApprovedValueData));
}

TEST(RunRegistration, ReadsBackWhatItWrites)
{
    const std::string line = "\"C:\\Users\\\xd8\xb1\xd8\xa7\\\xf0\x9f\x8e\xb5.exe\" --hidden";
    const auto data = win::command_value_data(line);
    ASSERT_TRUE(data);
    for (std::uint32_t type : {win::RegSz, win::RegExpandSz}) {
        const auto text = win::read_command_value(type, *data);
        ASSERT_TRUE(text) << type;
        EXPECT_EQ(*text, line);
    }
}

TEST(RunRegistration, ReadingCommandValues)
{
    struct Case {
        const char* name;
        std::uint32_t type;
        Bytes data;
        int error;  // 0: read as `text`
        std::string text;
    };
    const Case cases[] = {
        {"several trailing NULs", win::RegSz, {'a', 0, 0, 0, 0, 0}, 0, "a"},
        {"no terminator", win::RegSz, {'a', 0, 'b', 0}, 0, "ab"},
        {"empty", win::RegSz, {}, 0, ""},
        {"only NULs", win::RegExpandSz, {0, 0, 0, 0}, 0, ""},
        {"inner NUL stays", win::RegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}, 0, std::string("a\0b", 3)},
        {"odd last byte", win::RegSz, {'a', 0, 0, 0, 0x7F}, 0, "a"},
        {"binary type", win::RegBinary, {'a', 0, 0, 0}, win::ErrorInvalidData, ""},
        {"DWORD type", 4, {1, 0, 0, 0}, win::ErrorInvalidData, ""},
        {"REG_MULTI_SZ", 7, {'a', 0, 0, 0, 0, 0}, win::ErrorInvalidData, ""},
        {"lone high surrogate", win::RegSz, {'a', 0, 0x00, 0xD8, 0, 0}, win::ErrorNoUnicodeTranslation, ""},
        {"lone low surrogate", win::RegSz, {0x00, 0xDC, 'a', 0}, win::ErrorNoUnicodeTranslation, ""},
        {"reversed pair", win::RegSz, {0x00, 0xDC, 0x00, 0xD8}, win::ErrorNoUnicodeTranslation, ""},
        {"high surrogate before NUL", win::RegSz, {0x3C, 0xD8, 0, 0, 'a', 0}, win::ErrorNoUnicodeTranslation, ""},
    };
    for (const Case& c : cases) {
        const auto text = win::read_command_value(c.type, c.data);
        if (c.error == 0) {
            ASSERT_TRUE(text) << c.name << ": " << text.error().message;
            EXPECT_EQ(*text, c.text) << c.name;
        } else {
            ASSERT_FALSE(text) << c.name;
            EXPECT_EQ(text.error().os_code, c.error) << c.name;
        }
    }
}

}  // namespace
