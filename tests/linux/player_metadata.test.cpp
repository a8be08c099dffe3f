// The media player's Metadata, with the page's title as the page may hand it over.
#include "shell/linux/player_metadata.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/linux/glib_handle.hpp"

namespace ls = shell::linux_shell;

namespace {

std::string string_entry(GVariant* dictionary, const char* key)
{
    const char* value = nullptr;
    if (!g_variant_lookup(dictionary, key, "&s", &value)) return "(none)";
    return value;
}

TEST(PlayerMetadata, TitleIsAlwaysUtf8AndTheRestAsGiven)
{
    struct Case {
        const char* name;
        std::string title, shown;
    } cases[] = {
        {"valid", "Live \u00b7 \u0632\u0646\u062f\u0647", "Live \u00b7 \u0632\u0646\u062f\u0647"},
        {"a byte that starts nothing", "a\xff-", "a\ufffd-"},
        // A lone surrogate in the page's string, as the engine writes it out.
        {"an encoded surrogate", "\xed\xa0\x80 x", "\ufffd\ufffd\ufffd x"},
        {"cut off", "cut \xe2\x80", "cut \ufffd"},
        {"overlong", "\xc0\xafz", "\ufffd\ufffdz"},
    };
    for (const auto& c : cases) {
        ls::GVariantPtr metadata(g_variant_ref_sink(ls::player_metadata("/t/live", c.title, "file:///art.png")));
        ASSERT_TRUE(metadata) << c.name;
        ASSERT_TRUE(g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT)) << c.name;
        EXPECT_EQ(string_entry(metadata.get(), "xesam:title"), c.shown) << c.name;
        EXPECT_EQ(string_entry(metadata.get(), "mpris:artUrl"), "file:///art.png") << c.name;
        const char* track = nullptr;
        ASSERT_TRUE(g_variant_lookup(metadata.get(), "mpris:trackid", "&o", &track)) << c.name;
        EXPECT_STREQ(track, "/t/live") << c.name;
    }
    ls::GVariantPtr pictureless(g_variant_ref_sink(ls::player_metadata("/t/live", "x", "")));
    EXPECT_EQ(string_entry(pictureless.get(), "mpris:artUrl"), "(none)");
}

}  // namespace
