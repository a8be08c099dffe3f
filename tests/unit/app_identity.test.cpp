/*
 * Checks that context::parse_version takes exactly three plain decimal numbers separated by dots
 * and gives no value for anything else.
 */
#include "context/app_identity.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Version, RejectsAnythingButThreePlainNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        // Compared only when ok is true. The last number in "1.0.99999999999" does not fit in 32
        // bits.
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

}  // namespace
