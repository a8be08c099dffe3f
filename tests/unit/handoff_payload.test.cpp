#include "shell/handoff_payload.hpp"
#include "shell/windows/encodings/object_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using shell::Handoff;

namespace {

const std::string Fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    std::uint32_t tag;
    std::string bytes;
    std::optional<Handoff> expected;
};

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Decodes)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::decode_handoff_message(c.tag, c.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Handoff, DecodeTable,
    testing::Values(
        DecodeCase{"only_working_directory", 1543, "/home/u", Handoff{"/home/u", {}}},
        DecodeCase{"empty_message", 1543, "", Handoff{"", {}}},
        DecodeCase{"arguments_in_order", 1543, "/home/u\0/usr/bin/RadioZelmora\0--hidden"s,
                   Handoff{"/home/u", {"/usr/bin/RadioZelmora", "--hidden"}}},
        DecodeCase{"empty_fields_survive", 1543, "\0\0a\0"s, Handoff{"", {"", "a", ""}}},
        DecodeCase{"trailing_separator", 1543, "/w\0prog\0"s, Handoff{"/w", {"prog", ""}}},
        DecodeCase{"bar_form_splits_at_bar", 1542, "/w|prog|x||", Handoff{"/w", {"prog", "x", "", ""}}},
        DecodeCase{"bar_form_ends_at_first_nul", 1542, "/w|prog\0|ignored|more"s, Handoff{"/w", {"prog"}}},
        DecodeCase{"bar_form_nul_first", 1542, "\0/w|prog"s, Handoff{"", {}}},
        DecodeCase{"nul_form_keeps_bars", 1543, "/a|b\0c|d"s, Handoff{"/a|b", {"c|d"}}},
        DecodeCase{"invalid_utf8_replaced", 1543, "/w\xFF\0a\xC3\0b\xE2\x82"s,
                   Handoff{"/w" + Fffd, {"a" + Fffd, "b" + Fffd}}},
        // A surrogate encoded as three bytes is three invalid bytes, not one character.
        DecodeCase{"encoded_surrogate", 1543, "\xED\xA0\x80/x"s, Handoff{Fffd + Fffd + Fffd + "/x", {}}},
        DecodeCase{"overlong_and_out_of_range", 1543, "\xC0\xAF\0\xF4\x90\x80\x80"s,
                   Handoff{Fffd + Fffd, {Fffd + Fffd + Fffd + Fffd}}},
        DecodeCase{"valid_multibyte_kept", 1543, "\xD8\xB1\xD8\xA7\0\xF0\x9F\x93\xBB"s,
                   Handoff{"\xD8\xB1\xD8\xA7", {"\xF0\x9F\x93\xBB"}}},
        DecodeCase{"other_tag", 1544, "/w\0prog"s, std::nullopt},
        DecodeCase{"zero_tag", 0, "", std::nullopt},
        DecodeCase{"over_the_cap", 1543, std::string(shell::MaxHandoffMessageSize + 1, 'a'), std::nullopt},
        DecodeCase{"bar_form_over_the_cap", 1542, "/w\0"s + std::string(shell::MaxHandoffMessageSize, 'a'),
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandoffPayload, MessageAtTheCapIsAccepted)
{
    const auto decoded = shell::decode_handoff_message(1543, std::string(shell::MaxHandoffMessageSize, 'a'));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->working_directory.size(), shell::MaxHandoffMessageSize);
}

TEST(HandoffPayload, EncodesWorkingDirectoryThenEachArgumentAfterANul)
{
    const std::vector<std::string> args{"/usr/bin/RadioZelmora", "", "--hidden"};
    EXPECT_EQ(shell::encode_handoff_payload("/home/u", args), "/home/u\0/usr/bin/RadioZelmora\0\0--hidden"s);
    EXPECT_EQ(shell::encode_handoff_payload("", {}), "");
    EXPECT_EQ(shell::encode_handoff_payload("/w\xFF", std::vector<std::string>{"a\xED\xA0\x80"}),
              "/w" + Fffd + "\0a"s + Fffd + Fffd + Fffd);
}

TEST(HandoffPayload, RoundTripKeepsEveryField)
{
    const Handoff cases[] = {
        {"", {}},
        {"", {""}},
        {"/tmp/with space", {"/opt/Radio Zelmora/RadioZelmora", "--hidden", "", "x|y", "رادیو"}},
    };
    for (const auto& handoff : cases) {
        const auto payload = shell::encode_handoff_payload(handoff.working_directory, handoff.arguments);
        EXPECT_EQ(shell::decode_handoff_message(shell::HandoffTag, payload), handoff);
    }
}

TEST(HandoffPayload, WindowsObjectNamesComeFromTheIdentifier)
{
    const auto names = shell::windows::single_instance_names("com.radiozelmora.desktop");
    EXPECT_EQ(names.mutex, "com.radiozelmora.desktop-sim");
    EXPECT_EQ(names.window_class, "com.radiozelmora.desktop-sic");
    EXPECT_EQ(names.window_title, "com.radiozelmora.desktop-siw");
}

}  // namespace
