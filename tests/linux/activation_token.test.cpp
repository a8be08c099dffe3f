// Activation tokens come from other processes: only short printable ones are used, and the first
// launch's leaves the environment before any child process could inherit it.
#include "shell/posix/activation_token.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/linux/activation.hpp"

namespace {

using shell::posix::is_usable_activation_token;
using shell::posix::MaxActivationTokenLength;
namespace ls = shell::linux_shell;

TEST(ActivationToken, OnlyShortPrintableAsciiIsUsable)
{
    struct Case {
        std::string token;
        bool usable;
    } cases[] = {
        {"gnome-shell-1234-host-RadioZelmora-2_TIME123456", true},
        {"5a4f0e7c-1b2d-4c8e-9f00-123456789abc", true},
        {"kwin-1", true},
        {"a b~!", true},
        {std::string(MaxActivationTokenLength, 'x'), true},
        {std::string(MaxActivationTokenLength + 1, 'x'), false},
        {"", false},
        {"token\n", false},
        {"tok\ten", false},
        {std::string("to\0ken", 6), false},
        {"\x1b[31mred", false},
        {"del\x7f", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_usable_activation_token(c.token), c.usable) << c.token;
}

TEST(ActivationToken, UnusableTokenIsDroppedAndReplacesThePendingOne)
{
    ls::set_pending_activation_token("first");
    ls::set_pending_activation_token("bad\ntoken");
    EXPECT_EQ(ls::take_pending_activation_token(), "");
    ls::set_pending_activation_token("second");
    EXPECT_EQ(ls::take_pending_activation_token(), "second");
    EXPECT_EQ(ls::take_pending_activation_token(), "") << "used once";
}

TEST(ActivationToken, LaunchTokenLeavesTheEnvironment)
{
    struct Case {
        const char *xdg, *startup, *taken;
    } cases[] = {
        {"wayland-token", "x11-id", "wayland-token"}, {nullptr, "x11-id", "x11-id"},  {"", "x11-id", "x11-id"},
        {"wayland-token", nullptr, "wayland-token"},  {"bad\x01token", "x11-id", ""}, {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        for (auto [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.xdg}, {"DESKTOP_STARTUP_ID", c.startup}})
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        EXPECT_EQ(ls::adopt_launch_activation_token(), c.taken) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
        EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    }
}

}  // namespace
