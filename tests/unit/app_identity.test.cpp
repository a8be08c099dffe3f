#include "context/app_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "context/asset_bundle.hpp"

namespace {

TEST(Version, ParsesTheIdentityVersionIntoItsThreeNumbers)
{
    EXPECT_EQ(context::parse_version(context::Identity.version), (context::Version{1, 0, 1}));
}

TEST(Version, RejectsAnythingButThreePlainNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        context::Version expected;
    } cases[] = {
        {"0.0.0", true, {0, 0, 0}},
        {"10.20.300", true, {10, 20, 300}},
        {"1.0", false, {}},
        {"1.0.1.0", false, {}},
        {"1.0.1-beta", false, {}},
        {"1.0.1+build", false, {}},
        {"01.0.1", false, {}},
        {"1..1", false, {}},
        {"-1.0.1", false, {}},
        {" 1.0.1", false, {}},
        {"1.0.99999999999", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto v = context::parse_version(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*v, c.expected) << c.text;
        }
    }
}

// The shipped bundle holds exactly the start page and the logo; a test build may add files of
// its own (listed by the build in TEST_EXTRA_UI_FILES).
TEST(Bundle, HoldsExactlyTheStartPageAndTheLogoBesidesTestExtras)
{
    std::set<std::string> keys;
    for (const auto& entry : context::Bundle.entries) keys.emplace(entry.key);
    const std::string extras = TEST_EXTRA_UI_FILES;
    for (std::size_t start = 0; start < extras.size();) {
        std::size_t end = std::min(extras.find(';', start), extras.size());
        if (end > start) {
            EXPECT_EQ(keys.erase(std::string(1, '/').append(extras, start, end - start)), 1u);
        }
        start = end + 1;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/logo.png"}));
}

}  // namespace
