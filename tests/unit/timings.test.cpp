#include "shell/timings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(TimeScale, OnlyAPlainFactorAboveZeroAndAtMostOne)
{
    struct Case {
        std::string_view text;
        std::optional<double> factor;
    } cases[] = {
        {"0.5", 0.5}, {"1", 1.0}, {".25", 0.25}, {"0.001", 0.001},
        {"0", std::nullopt}, {"-0.5", std::nullopt}, {"1.5", std::nullopt}, {"2", std::nullopt},
        {"", std::nullopt}, {"half", std::nullopt}, {"0.5s", std::nullopt}, {" 0.5", std::nullopt},
        {"0,5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e-1", std::nullopt},
    };
    for (const auto& [text, factor] : cases) EXPECT_EQ(shell::parse_time_scale(text), factor) << '"' << text << '"';
}

}  // namespace
