// What the page bridge accepts of a message: a plain object of the three expected types, its texts
// within their bounds; anything else is a malformed request, answered as such and never looked up.
#include "shell/linux/page_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/linux/glib_handle.hpp"

namespace {

using shell::linux_shell::adopt;
using shell::linux_shell::GObjectPtr;
using shell::linux_shell::MaxPageAddressBytes;
using shell::linux_shell::MaxPageKeyBytes;
using shell::linux_shell::read_page_request;

// Each test gets its own fixture, and with it its own JavaScript context, so a script run in one
// test leaves nothing behind for the next.
class PageRequest : public testing::Test {
protected:
    // The message as the page's script would build it.
    GObjectPtr<JSCValue> message(const std::string& script)
    {
        auto value = adopt(jsc_context_evaluate(context.get(), script.c_str(), gssize(script.size())));
        // A script that throws gives no request object, which would then be refused for the wrong
        // reason. With this check a typing slip in a case that expects a refusal still fails the
        // test.
        EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr) << script;
        return value;
    }

    // A JavaScript string expression of `count` copies of `unit`.
    static std::string repeated(const char* unit, gsize count)
    {
        return "'" + std::string(unit) + "'.repeat(" + std::to_string(count) + ")";
    }

    GObjectPtr<JSCContext> context = adopt(jsc_context_new());
};

TEST_F(PageRequest, ReadsAWellFormedRequestByteForByte)
{
    auto request = read_page_request(
        message("({key: 'plugin:app|version\\0x\\u00e9', from_main_frame: true, location: 'nest://localhost/'})").get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->key, std::string("plugin:app|version\0x\xC3\xA9", 22));
    EXPECT_TRUE(request->from_main_frame);
    EXPECT_EQ(request->frame_address, "nest://localhost/");

    // Empty texts are still texts: a request with an empty key and an empty location is well
    // formed.
    request = read_page_request(message("({key: '', from_main_frame: false, location: ''})").get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->key, "");
    EXPECT_FALSE(request->from_main_frame);
}

// Bounds are in UTF-8 bytes: a two-byte character counts twice.
TEST_F(PageRequest, TextsUpToTheirBoundsAreTaken)
{
    // Each script puts one text at its bound. Half as many two-byte characters fill the same
    // number of bytes, so the second would pass a count of characters as well; its counterpart
    // below tells the two apart.
    const std::string cases[] = {
        "({key: " + repeated("k", MaxPageKeyBytes) + ", from_main_frame: true, location: 'nest://localhost/'})",
        "({key: " + repeated("\\u00e9", MaxPageKeyBytes / 2) + ", from_main_frame: true, location: ''})",
        "({key: 'k', from_main_frame: true, location: " + repeated("a", MaxPageAddressBytes) + "})",
    };
    for (const auto& script : cases) EXPECT_TRUE(read_page_request(message(script).get())) << script.substr(0, 60);
}

TEST_F(PageRequest, AnythingElseIsMalformed)
{
    // A valid remainder shared by the cases, so that a refusal comes from the part under test.
    const std::string address = "location: 'nest://localhost/'";
    // For the key that is over in bytes, a bound of 8 would give 8 / 2 + 1 = 5 characters, which
    // is under the bound, but 10 bytes, which is over it.
    const struct {
        const char* why;
        std::string script;
    } cases[] = {
        {"key a number", "({key: 5, from_main_frame: true, " + address + "})"},
        {"key null", "({key: null, from_main_frame: true, " + address + "})"},
        {"key missing", "({from_main_frame: true, " + address + "})"},
        {"key a String object", "({key: new String('plugin:app|version'), from_main_frame: true, " + address + "})"},
        {"key an object that turns into a key",
         "({key: {toString() { return 'plugin:app|version'; }}, from_main_frame: true, " + address + "})"},
        {"key an array of one key", "({key: ['plugin:app|version'], from_main_frame: true, " + address + "})"},
        {"key one byte over", "({key: " + repeated("k", MaxPageKeyBytes + 1) + ", from_main_frame: true, " + address + "})"},
        {"key over in bytes, not in characters",
         "({key: " + repeated("\\u00e9", MaxPageKeyBytes / 2 + 1) + ", from_main_frame: true, " + address + "})"},
        {"flag a string", "({key: 'k', from_main_frame: 'true', " + address + "})"},
        {"flag a number", "({key: 'k', from_main_frame: 1, " + address + "})"},
        {"flag missing", "({key: 'k', " + address + "})"},
        {"location missing", "({key: 'k', from_main_frame: true})"},
        {"location a number", "({key: 'k', from_main_frame: true, location: 7})"},
        {"location one byte over",
         "({key: 'k', from_main_frame: true, location: " + repeated("a", MaxPageAddressBytes + 1) + "})"},
        // An array is an object too, and may carry the very properties asked for.
        {"an array", "Object.assign([], {key: 'k', from_main_frame: true, " + address + "})"},
        {"a string", "'plugin:app|version'"},
        {"null", "null"},
        {"a number", "1"},
    };
    for (const auto& c : cases) EXPECT_FALSE(read_page_request(message(c.script).get())) << c.why;
}

}  // namespace
