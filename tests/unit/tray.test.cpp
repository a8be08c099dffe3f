#include "app/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "context/window_definition.hpp"
#include "fake_shell.hpp"

namespace {

using Calls = std::vector<std::string>;
using shell::ButtonState;
using shell::MouseButton;
using shell::TrayEventKind;

shell::TrayEvent pointer(TrayEventKind kind, MouseButton button, ButtonState state)
{
    shell::TrayEvent event;
    event.kind = kind, event.button = button, event.state = state;
    return event;
}
const shell::TrayEvent LeftRelease = pointer(TrayEventKind::Click, MouseButton::Left, ButtonState::Up);

// The tooltip is the window title: one space each side of the dot, where the menu has two.
TEST(TrayTexts, TooltipIsTheWindowTitleAndMenuLabelsSpaceTheirDotWider)
{
    EXPECT_EQ(host::TrayTooltip, context::MainWindow.title);
    for (const auto& entry : host::TrayMenuEntries) {
        if (entry.kind == host::MenuEntryKind::Separator) continue;
        EXPECT_NE(entry.label.find("  \u00b7  "), std::string_view::npos) << entry.id;
    }
}

// Every pointer event, each against a window that is visible and focused: only a left release acts.
TEST(TrayEvent, OnlyALeftReleaseActs)
{
    for (auto kind : {TrayEventKind::Click, TrayEventKind::DoubleClick})
        for (auto button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
            for (auto state : {ButtonState::Down, ButtonState::Up}) {
                fake::App app;
                auto main = app.add_window("main");
                host::handle_tray_event(app, pointer(kind, button, state));
                bool acts = kind == TrayEventKind::Click && button == MouseButton::Left && state == ButtonState::Up;
                Calls expected;
                if (acts) expected = {"main.is_visible", "main.is_focused", "main.hide"};
                EXPECT_EQ(app.log.calls, expected) << int(kind) << " " << int(button) << " " << int(state);
            }
}

TEST(TrayEvent, LeftReleaseHidesOnlyAVisibleFocusedWindow)
{
    const Calls show{"main.unminimize", "main.show", "main.set_focus"};
    struct Case {
        const char* name;
        bool visible, focused;
        std::string failing;
        Calls expected;
    } cases[] = {
        {"hidden", false, false, "", Calls{"main.is_visible"}},
        {"behind another window", true, false, "", Calls{"main.is_visible", "main.is_focused"}},
        {"visible and focused", true, true, "", Calls{"main.is_visible", "main.is_focused", "main.hide"}},
        {"visibility unknown", true, true, "main.is_visible", Calls{"main.is_visible"}},
        {"focus unknown", true, true, "main.is_focused", Calls{"main.is_visible", "main.is_focused"}},
        {"hide fails", true, true, "main.hide", Calls{"main.is_visible", "main.is_focused", "main.hide"}},
    };
    for (auto& c : cases) {
        fake::App app;
        auto main = app.add_window("main");
        main->visible = c.visible, main->focused = c.focused;
        app.log.failing = {c.failing};
        host::handle_tray_event(app, LeftRelease);
        Calls expected = c.expected;
        if (expected.back() != "main.hide") expected.insert(expected.end(), show.begin(), show.end());
        EXPECT_EQ(app.log.calls, expected) << c.name;
    }

    fake::App without_window;
    host::handle_tray_event(without_window, LeftRelease);
    EXPECT_TRUE(without_window.log.calls.empty());
}

// Only a report that no host shows the icon acts: the window comes up, whatever it was, and the
// reason is left in the log.
TEST(TrayHost, WithoutAHostTheWindowComesUpAndTheLogSaysWhy)
{
    for (bool hosted : {true, false}) {
        fake::App app;
        auto main = app.add_window("main");
        main->visible = main->focused = false;
        main->minimized = true;
        fake::warnings.clear();
        host::handle_tray_host(app, hosted);
        if (hosted) {
            EXPECT_TRUE(app.log.calls.empty());
            EXPECT_TRUE(fake::warnings.empty());
        } else {
            EXPECT_EQ(app.log.calls, (Calls{"main.unminimize", "main.show", "main.set_focus"}));
            EXPECT_TRUE(main->visible && main->focused && !main->minimized);
            ASSERT_EQ(fake::warnings.size(), 1u);
            EXPECT_NE(fake::warnings[0].find("no tray host"), std::string::npos) << fake::warnings[0];
        }
    }
}

TEST(MenuChoice, ActsByExactId)
{
    struct Case {
        std::string id;
        Calls expected;
    } cases[] = {
        {"open", {"main.unminimize", "main.show", "main.set_focus"}},
        {"toggle", {"main.eval"}},
        {"autostart", {"autostart.is_enabled", "autostart.enable", "autostart.is_enabled",
                       "autostart.set_checked(true)"}},
        {"quit", {"post_exit"}},
        {"Quit", {}},
        {"quit ", {}},
        {"", {}},
        {"main", {}},
        {std::string("open\0", 5), {}},
    };
    for (auto& c : cases) {
        fake::App app;
        auto main = app.add_window("main");
        main->visible = main->focused = false;
        fake::CheckMenuItem item(app.log);
        host::handle_menu_choice(app, {c.id}, item);
        EXPECT_EQ(app.log.calls, c.expected) << c.id;
        EXPECT_EQ(app.exit_codes, c.id == "quit" ? std::vector<int>{0} : std::vector<int>{});
    }
}

TEST(MenuChoice, PlayPauseRunsTheScriptWithoutShowingTheWindow)
{
    for (bool eval_fails : {false, true}) {
        fake::App app;
        auto main = app.add_window("main");
        main->visible = main->focused = false;
        if (eval_fails) app.log.failing = {"main.eval"};
        fake::CheckMenuItem item(app.log);
        host::handle_menu_choice(app, {"toggle"}, item);
        EXPECT_EQ(main->scripts, std::vector<std::string>{std::string(host::PlayPauseScript)});
        EXPECT_FALSE(main->visible);
    }
    fake::App without_window;
    fake::CheckMenuItem item(without_window.log);
    host::handle_menu_choice(without_window, {"toggle"}, item);
    EXPECT_TRUE(without_window.log.calls.empty());
}

TEST(MenuChoiceDeathTest, QuitEndsTheProcessWithZeroWhenTheLoopIsGone)
{
    fake::App app;
    app.log.failing = {"post_exit"};
    fake::CheckMenuItem item(app.log);
    EXPECT_EXIT(host::handle_menu_choice(app, {"quit"}, item), ::testing::ExitedWithCode(0), "");
}

TEST(ToggleRule, ActsOnTheActualStateAndShowsTheStateAfterwards)
{
    struct Case {
        const char* name;
        bool registered;
        std::string failing;
        const char* action;
        const char* set;
        bool mark;
    } cases[] = {
        {"off -> on", false, "", "autostart.enable", "autostart.set_checked(true)", true},
        {"on -> off", true, "", "autostart.disable", "autostart.set_checked(false)", false},
        {"unreadable: enable, still unreadable", false, "autostart.is_enabled", "autostart.enable",
         "autostart.set_checked(false)", false},
        {"enable refused", false, "autostart.enable", "autostart.enable", "autostart.set_checked(false)", false},
        {"disable refused", true, "autostart.disable", "autostart.disable", "autostart.set_checked(true)", true},
        {"mark cannot be set: it stays", false, "autostart.set_checked(true)", "autostart.enable",
         "autostart.set_checked(true)", true},
    };
    for (auto& c : cases) {
        fake::App app;
        app.autostart.registered = c.registered;
        app.log.failing = {c.failing};
        fake::CheckMenuItem item(app.log);
        item.checked = !c.registered;  // a stale mark must not steer the choice
        fake::warnings.clear();
        host::toggle_autostart(app.autostart, item);
        EXPECT_EQ(app.log.calls, (Calls{"autostart.is_enabled", c.action, "autostart.is_enabled", c.set})) << c.name;
        EXPECT_EQ(item.checked, c.mark) << c.name;
        // Each failure that the rule lets pass leaves one warning (an unreadable state is read twice).
        const std::size_t failures = std::ranges::count(app.log.calls, c.failing);
        EXPECT_EQ(fake::warnings.size(), failures) << c.name;
    }
}

TEST(BuildTray, AsksTheMarkFirstThenBuildsItemsMenuAndIcon)
{
    for (bool registered : {false, true}) {
        fake::App app;
        auto main = app.add_window("main");
        app.autostart.registered = registered;
        ASSERT_TRUE(host::build_tray(app));
        EXPECT_EQ(app.log.calls, (Calls{"autostart.is_enabled", "menu_item(open)", "menu_item(toggle)",
                                        "check_item(autostart)", "menu_item(quit)", "separator", "separator", "menu",
                                        "tray(main)"}));
        ASSERT_EQ(app.trays.size(), 1u);
        const auto& def = app.trays[0]->definition;
        EXPECT_EQ(def.id, "main");
        EXPECT_EQ(def.tooltip, host::TrayTooltip);
        EXPECT_EQ(def.icon.rgba, app.icon->rgba);
        EXPECT_FALSE(def.show_menu_on_left_click);

        auto& items = static_cast<fake::Menu&>(*def.menu).items;
        ASSERT_EQ(items.size(), host::TrayMenuEntries.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& entry = host::TrayMenuEntries[i];
            if (entry.kind == host::MenuEntryKind::Check) {
                auto& check = dynamic_cast<fake::CheckMenuItem&>(*items[i]);
                EXPECT_EQ(check.id, entry.id);
                EXPECT_EQ(check.label, entry.label);
                EXPECT_TRUE(check.enabled);
                EXPECT_EQ(check.checked, registered);
            } else {
                auto& item = dynamic_cast<fake::MenuItem&>(*items[i]);
                EXPECT_EQ(item.kind, entry.kind == host::MenuEntryKind::Separator ? "separator" : "item");
                EXPECT_EQ(item.id, entry.id);
                EXPECT_EQ(item.label, entry.label);
                EXPECT_TRUE(item.enabled);
            }
        }

        // The handlers reach the host's rules, and the menu handler holds the menu's own check item.
        app.log.calls.clear();
        def.on_menu(app, {"autostart"});
        EXPECT_EQ(dynamic_cast<fake::CheckMenuItem&>(*items[3]).checked, !registered);
        def.on_tray(app, LeftRelease);
        EXPECT_FALSE(main->visible);
        def.on_host(app, false);
        EXPECT_TRUE(main->visible);
        // The close rule asks the icon built here, by its id.
        EXPECT_TRUE(host::tray_hosted(app));
        app.trays[0]->shown_by_host = false;
        EXPECT_FALSE(host::tray_hosted(app));
    }
}

TEST(BuildTray, FailedMarkQueryGivesAnUncheckedItem)
{
    fake::App app;
    app.autostart.registered = true;
    app.log.failing = {"autostart.is_enabled"};
    ASSERT_TRUE(host::build_tray(app));
    auto& items = static_cast<fake::Menu&>(*app.trays.at(0)->definition.menu).items;
    EXPECT_FALSE(dynamic_cast<fake::CheckMenuItem&>(*items[3]).checked);
}

TEST(BuildTray, StopsAtTheFirstShellError)
{
    const Calls all{"autostart.is_enabled", "menu_item(open)", "menu_item(toggle)", "check_item(autostart)",
                    "menu_item(quit)", "separator", "separator", "menu", "tray(main)"};
    for (std::string failing : {"menu_item(open)", "menu_item(toggle)", "check_item(autostart)", "menu_item(quit)",
                                "separator", "menu", "tray(main)"}) {
        fake::App app;
        app.log.failing = {failing};
        auto result = host::build_tray(app);
        ASSERT_FALSE(result) << failing;
        EXPECT_EQ(result.error().message, failing + " failed");
        Calls expected(all.begin(), std::ranges::find(all, failing) + 1);
        EXPECT_EQ(app.log.calls, expected) << failing;
        EXPECT_TRUE(app.trays.empty());
    }
}

// The icon is checked after the menu exists and before any tray icon is built; start-up ends
// with the error.
TEST(BuildTray, MissingWindowIconIsAnErrorAfterTheMenuBeforeTheIcon)
{
    fake::App app;
    app.icon.reset();
    auto result = host::build_tray(app);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("default window icon is missing"), std::string::npos);
    EXPECT_EQ(app.log.calls.back(), "menu");
    EXPECT_TRUE(app.trays.empty());
}

}  // namespace
