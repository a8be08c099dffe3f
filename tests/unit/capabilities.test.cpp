#include "context/capabilities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

using context::check_access;
using context::ResolvedAccessTable;

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Every entry of the program's table, by what it does: a well-formed key listed once, granted to
// the local pages of the main window and to nobody else (the station's page above all).
TEST(Capabilities, EveryEntryIsForTheLocalPagesOfTheMainWindowOnly)
{
    const auto& allowed = ResolvedAccessTable.allowed;
    ASSERT_FALSE(allowed.empty());
    const auto well_formed = [](std::string_view name) {
        return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    };
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        const std::string key(allowed[i].key);
        SCOPED_TRACE(key);
        // Sorted strictly: the lookup relies on the order, and no key is listed twice.
        if (i > 0) {
            EXPECT_LT(allowed[i - 1].key, allowed[i].key);
        }
        ASSERT_TRUE(key.starts_with("plugin:"));
        const auto bar = key.find('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_TRUE(well_formed(std::string_view(key).substr(7, bar - 7)));
        EXPECT_TRUE(well_formed(std::string_view(key).substr(bar + 1)));
        // Start-at-login and window changes stay with the host.
        EXPECT_FALSE(key.starts_with("plugin:autostart|"));
        EXPECT_FALSE(key.starts_with("plugin:window|set_"));

        EXPECT_TRUE(check_access(key, "main", true));
        const std::pair<const char*, bool> others[] = {{"main", false}, {"settings", true}, {"main2", true}};
        for (const auto& [window, local] : others) {
            const auto answer = check_access(key, window, local);
            ASSERT_FALSE(answer) << window << (local ? " local" : " remote");
            EXPECT_EQ(answer.error(), refusal(key));
        }
    }
}

TEST(Capabilities, LocalPagesOfTheMainWindowGetTheGrantedCommands)
{
    for (const char* key : {"plugin:window|is_visible", "plugin:app|nest_version", "plugin:app|version",
                            "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:path|resolve_directory",
                            "plugin:resources|close", "plugin:window|internal_toggle_maximize",
                            "plugin:event|emit"}) {
        const auto answer = check_access(key, "main", true);
        EXPECT_TRUE(answer) << key << ": " << answer.error();
    }
}

TEST(Capabilities, RefusesWhatTheTableDoesNotGrant)
{
    struct Case {
        const char* why;
        std::string key;
        std::string window;
        bool local;
    };
    const Case cases[] = {
        {"window changes stay with the host", "plugin:window|hide", "main", true},
        {"window changes stay with the host", "plugin:window|set_size", "main", true},
        {"start-at-login stays with the host", "plugin:autostart|enable", "main", true},
        {"start-at-login stays with the host", "plugin:autostart|is_enabled", "main", true},
        {"window changes stay with the host", "plugin:window|set_title", "main", true},
        {"a module outside the table", "plugin:shell|open", "main", true},
        {"a command under the wrong module", "plugin:tray|is_visible", "main", true},
        {"the player page is remote", "plugin:app|version", "main", false},
        {"the player page is remote", "plugin:window|is_visible", "main", false},
        {"another window", "plugin:window|is_visible", "settings", true},
        {"labels match whole", "plugin:window|is_visible", "main2", true},
        {"labels match case-sensitively", "plugin:window|is_visible", "Main", true},
        {"keys match exactly", "plugin:window|is_visible ", "main", true},
        {"keys match exactly", "plugin:Window|is_visible", "main", true},
        {"keys match exactly", "window|is_visible", "main", true},
        {"empty key", "", "main", true},
    };
    for (const Case& c : cases) {
        const auto answer = check_access(c.key, c.window, c.local);
        ASSERT_FALSE(answer) << c.why << ": " << c.key;
        EXPECT_EQ(answer.error(), refusal(c.key)) << c.why;
    }
}

TEST(Capabilities, DenialsWinAndAnyGrantMayFit)
{
    const std::string_view settings[] = {"settings-*"};
    const std::string_view main[] = {"main"};
    const context::Grant two[] = {{settings, {}, true}, {main, {}, true}};
    const context::Grant one[] = {{main, {}, true}};
    const context::CommandGrants allowed[] = {{"plugin:a|x", two}, {"plugin:a|y", one}};
    const context::CommandGrants denied[] = {{"plugin:a|y", one}};
    const context::AccessTable table{allowed, denied};

    EXPECT_TRUE(check_access(table, "plugin:a|x", "main", true));
    EXPECT_TRUE(check_access(table, "plugin:a|x", "settings-1", true));
    EXPECT_FALSE(check_access(table, "plugin:a|x", "other", true));
    const auto answer = check_access(table, "plugin:a|y", "main", true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), refusal("plugin:a|y"));
}

TEST(Capabilities, GlobMatcher)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "mai", false},
        {"main", "mainx", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything/at:all", true},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"*-window", "a-window-window", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXcYb", false},
        {"**", "x", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"m??n", "main", true},
        {"?", "\xd8\xb1", true},  // one character, two bytes
        {"*?", "\xd8\xb1", true},
        {"??", "\xd8\xb1", false},
        {"ma*", "Main", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context::glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

}  // namespace
