// The Windows page messaging texts: requests from the top frame, answers back as JSON.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shell/windows/encodings/page_message.hpp"

namespace {

using namespace std::string_literals;
using shell::windows::page_reply_json;
using shell::windows::parse_page_request;

TEST(WebView2PageMessage, ParsesRequests)
{
    const auto top = parse_page_request("7\n1\nplugin:app|version");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->id, 7u);
    EXPECT_TRUE(top->from_main_frame);
    EXPECT_EQ(top->key, "plugin:app|version");

    // A key is taken whole, line breaks and NULs included: the access check sees what was sent.
    const auto framed = parse_page_request("18446744073709551615\n0\nplugin:window|title\nx\0y"s);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->id, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(framed->from_main_frame);
    EXPECT_EQ(framed->key, "plugin:window|title\nx\0y"s);

    const auto empty_key = parse_page_request("1\n1\n");
    ASSERT_TRUE(empty_key);
    EXPECT_EQ(empty_key->key, "");
}

TEST(WebView2PageMessage, RefusesMalformedRequests)
{
    // Each with the id the refusal is sent back under, when one could be read.
    struct Case {
        std::string message;
        std::optional<std::uint64_t> id;
    };
    const std::vector<Case> malformed{
        {"", {}},
        {"7", {}},
        {"x\n1\nkey", {}},
        {"-1\n1\nkey", {}},
        {"\n1\nkey", {}},
        {"7 \n1\nkey", {}},
        {"18446744073709551616\n1\nkey", {}},
        {"7\n", 7},
        {"7\n1", 7},
        {"7\n2\nkey", 7},
        {"7\ntrue\nkey", 7},
        {"7\n1\n" + std::string(shell::windows::MaxPageKeyBytes + 1, 'k'), 7},
    };
    for (const auto& [message, id] : malformed) {
        const auto parsed = parse_page_request(message);
        ASSERT_FALSE(parsed) << message;
        EXPECT_EQ(parsed.error().id, id) << message;
    }
    EXPECT_TRUE(parse_page_request("7\n1\n" + std::string(shell::windows::MaxPageKeyBytes, 'k')));
}

TEST(WebView2PageMessage, AnswersAsJson)
{
    using shell::PageAnswer;
    struct Case {
        PageAnswer answer;
        std::string json;
    };
    const std::vector<Case> cases{
        {std::monostate{}, R"({"id":3,"ok":true,"value":null})"},
        {true, R"({"id":3,"ok":true,"value":true})"},
        {1.5, R"({"id":3,"ok":true,"value":1.5})"},
        {2.0, R"({"id":3,"ok":true,"value":2})"},
        {std::numeric_limits<double>::infinity(), R"({"id":3,"ok":true,"value":null})"},
        {"Radio \"Zelmora\" \\ é\n\x01"s, R"({"id":3,"ok":true,"value":"Radio \"Zelmora\" \\ é\u000a\u0001"})"},
        {"a\0b"s, R"({"id":3,"ok":true,"value":"a\u0000b"})"},
        {shell::PhysicalSize{800, -600}, R"({"id":3,"ok":true,"value":{"width":800,"height":-600}})"},
        {shell::PhysicalPosition{-5, 7}, R"({"id":3,"ok":true,"value":{"x":-5,"y":7}})"},
        {std::unexpected("Command \"x\" is not allowed"s),
         R"({"id":3,"ok":false,"error":"Command \"x\" is not allowed"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(page_reply_json(3, c.answer), c.json);
}

}  // namespace
