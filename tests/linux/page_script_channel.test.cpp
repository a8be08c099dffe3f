// A page script channel holds its handler name in the view's user content exactly while it is open:
// a second channel of the same name is refused, and one closed, by destruction, by assignment or by
// moving away, leaves the name free again.
#include "shell/linux/page_script_channel.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "shell/linux/glib_handle.hpp"

namespace {

using shell::linux_shell::adopt;
using shell::linux_shell::GObjectPtr;
using shell::linux_shell::PageScript;
using shell::linux_shell::PageScriptChannel;

const PageScript Script{"zelmora-test", "zelmora_test", "void 0;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END};

class PageScriptChannelTest : public testing::Test {
protected:
    shell::Result<PageScriptChannel> open(const PageScript& script = Script)
    {
        return PageScriptChannel::open(
            content.get(), script, [](JSCValue*) {}, "test channel");
    }

    // Whether a channel of the test's names can be opened now (and closed again at once).
    bool free() { return open().has_value(); }

    GObjectPtr<WebKitUserContentManager> content = adopt(webkit_user_content_manager_new());
};

TEST_F(PageScriptChannelTest, HoldsItsHandlerWhileOpenOnly)
{
    auto first = open();
    ASSERT_TRUE(first) << first.error().message;
    const auto second = open();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "the test channel is already taken in this browser view");
    // The same handler name in another world is another channel.
    EXPECT_TRUE(open({"zelmora-other", Script.handler, "void 0;", Script.frames, Script.time}));

    *first = PageScriptChannel{};
    EXPECT_TRUE(free()) << "closed by assignment";

    {
        const auto held = open();
        ASSERT_TRUE(held);
        ASSERT_FALSE(free());
    }
    EXPECT_TRUE(free()) << "closed by destruction";
}

TEST_F(PageScriptChannelTest, AMoveTakesTheChannelAlong)
{
    auto opened = open();
    ASSERT_TRUE(opened);
    PageScriptChannel moved = std::move(*opened);
    *opened = PageScriptChannel{};  // the moved-from one has nothing left to close
    EXPECT_FALSE(free());
    PageScriptChannel other;
    other = std::move(moved);
    EXPECT_FALSE(free());
    other = PageScriptChannel{};
    EXPECT_TRUE(free());
}

}  // namespace
