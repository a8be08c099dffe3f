#pragma once
// The tray icon and its menu: building them once at set-up, then answering clicks and choices.
#include <array>
#include <string_view>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace host {

inline constexpr std::string_view TrayId = "main";
inline constexpr std::string_view TrayTooltip =
    "Radio Zelmora \u00b7 \u0631\u0627\u062f\u06cc\u0648 \u0632\u0644\u0645\u0648\u0631\u0627";

// Clicks the player's own button; a page without one is left alone.
inline constexpr std::string_view PlayPauseScript =
    "(function(){var b=document.getElementById('playBtn');if(b)b.click();})()";

enum class MenuEntryKind { Item, Check, Separator };

struct MenuEntry {
    MenuEntryKind kind;
    std::string_view id;
    std::string_view label;
};

inline constexpr std::string_view OpenId = "open";
inline constexpr std::string_view ToggleId = "toggle";
inline constexpr std::string_view AutostartId = "autostart";
inline constexpr std::string_view QuitId = "quit";

// Display order, top to bottom.
inline constexpr std::array<MenuEntry, 6> TrayMenuEntries{{
    {MenuEntryKind::Item, OpenId, "Open  \u00b7  \u0628\u0627\u0632 \u06a9\u0631\u062f\u0646"},
    {MenuEntryKind::Item, ToggleId, "Play / Pause  \u00b7  \u067e\u062e\u0634 / \u062a\u0648\u0642\u0641"},
    {MenuEntryKind::Separator, {}, {}},
    {MenuEntryKind::Check, AutostartId,
     "Start with computer  \u00b7  \u0627\u062c\u0631\u0627 \u0628\u0627 \u0631\u0648\u0634\u0646 "
     "\u0634\u062f\u0646"},
    {MenuEntryKind::Separator, {}, {}},
    {MenuEntryKind::Item, QuitId, "Quit  \u00b7  \u062e\u0631\u0648\u062c"},
}};

// Asks is_enabled for the initial mark, creates the items, the menu and the tray icon. Answers
// with the shell's first error, or with an error of its own when the start-at-login facility or
// the default window icon is absent; start-up then ends with it.
shell::Status build_tray(shell::App& app);

void handle_menu_choice(shell::App& app, const shell::MenuEvent& event, shell::CheckMenuItem& autostart_item);
void handle_tray_event(shell::App& app, const shell::TrayEvent& event);

// The shell's word on whether a tray host shows the icon. Without one the window is the only way
// to the program, so it comes up, even after a hidden start.
void handle_tray_host(shell::App& app, bool hosted);
// Whether the tray icon is shown by a host, as far as the shell has said; no icon counts as no.
bool tray_hosted(shell::App& app);

// The autostart item's rule: switch the registration over, then show what the system holds.
void toggle_autostart(shell::Autostart& autostart, shell::CheckMenuItem& autostart_item);

}  // namespace host
