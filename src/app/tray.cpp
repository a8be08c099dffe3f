/*
 * Builds the tray icon with its menu and answers what the user does with it. build_tray has to run
 * first: it turns TrayMenuEntries into shell items, puts them in a tray icon definition and
 * registers the handlers as callbacks. The menu handler acts by entry id, the click handler shows
 * or hides the main window, and the host handler shows the window when no tray host displays the
 * icon. The start-at-login mark lives in one check item, which the menu callback shares with the
 * menu.
 */
#include "app/tray.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/ignored_failure.hpp"
#include "app/listener_intent.hpp"
#include "app/request_exit.hpp"
#include "app/window_control.hpp"

namespace host {
namespace {

// Asked for anew at each use; callers must handle a null answer.
shell::Autostart* autostart_facility(shell::App& app)
{
    return app.facility<shell::Autostart>("autostart");
}

}  // namespace

void toggle_autostart(shell::Autostart& autostart, shell::CheckMenuItem& autostart_item)
{
    // Acts on the registration as it is now, whatever the mark showed.
    if (yes("reading the start-at-login registration", autostart.is_enabled()))
        ignore_failure("switching start-at-login off", autostart.disable());
    else
        ignore_failure("switching start-at-login on", autostart.enable());
    // Reads the registration a second time instead of inverting the first answer, so a switch that
    // failed does not leave the mark showing a change that never happened.
    ignore_failure("setting the start-at-login mark",
                   autostart_item.set_checked(yes("reading the start-at-login registration", autostart.is_enabled())));
}

shell::Status build_tray(shell::App& app)
{
    auto* autostart = autostart_facility(app);
    if (!autostart) return shell::fail("the start-at-login facility is not registered");
    const bool registered = yes("reading the start-at-login registration", autostart->is_enabled());

    // The items in table order, separators last; the menu then lists them in display order.
    std::vector<std::shared_ptr<shell::MenuItem>> items(TrayMenuEntries.size());
    // Filled by the Check entry and dereferenced in on_menu, so the table must hold one; with two,
    // the last would win.
    std::shared_ptr<shell::CheckMenuItem> check;
    for (std::size_t i = 0; i < TrayMenuEntries.size(); ++i) {
        const MenuEntry& entry = TrayMenuEntries[i];
        const std::string id(entry.id), label(entry.label);
        if (entry.kind == MenuEntryKind::Item) {
            auto item = app.create_menu_item(id, label, true);
            if (!item) return std::unexpected(item.error());
            items[i] = std::move(*item);
        } else if (entry.kind == MenuEntryKind::Check) {
            auto item = app.create_check_item(id, label, true, registered);
            if (!item) return std::unexpected(item.error());
            // Copied before the move below, so that the menu and the callback hold the same item.
            check = *item;
            items[i] = std::move(*item);
        }
    }
    // Fills the slots the first pass left null: with the present table, entries 0, 1, 3 and 5 are
    // created first, then 2 and 4.
    for (std::size_t i = 0; i < TrayMenuEntries.size(); ++i) {
        if (TrayMenuEntries[i].kind != MenuEntryKind::Separator) continue;
        auto separator = app.create_separator();
        if (!separator) return std::unexpected(separator.error());
        items[i] = std::move(*separator);
    }
    auto menu = app.create_menu(std::move(items));
    if (!menu) return std::unexpected(menu.error());

    auto icon = app.default_window_icon();
    if (!icon) return shell::fail("the default window icon is missing, so the tray icon cannot be built");

    shell::TrayIconDefinition definition;
    definition.id = std::string(TrayId);
    definition.icon = std::move(*icon);
    definition.tooltip = std::string(TrayTooltip);
    definition.menu = std::move(*menu);
    // Keeps the left click free for handle_tray_event, which uses it for the window.
    definition.show_menu_on_left_click = false;
    definition.on_menu = [item = std::move(check)](shell::App& app, const shell::MenuEvent& event) {
        handle_menu_choice(app, event, *item);
    };
    definition.on_tray = handle_tray_event;
    definition.on_host = handle_tray_host;
    if (auto tray = app.create_tray_icon(std::move(definition)); !tray) return std::unexpected(tray.error());
    return {};
}

// An id that matches none of the four constants does nothing.
void handle_menu_choice(shell::App& app, const shell::MenuEvent& event, shell::CheckMenuItem& autostart_item)
{
    if (event.id == OpenId) {
        show_main(app);
    } else if (event.id == ToggleId) {
        // Works on a hidden window too: its visibility is left as it is.
        if (auto* intent = listener_intent(app))
            intent->listener_command(app, shell::MediaCommand::PlayPause);
        else if (auto window = find_main_window(app))
            ignore_failure("Play / Pause in the player", window->eval(PlayPauseScript));
    } else if (event.id == AutostartId) {
        if (auto* autostart = autostart_facility(app)) toggle_autostart(*autostart, autostart_item);
    } else if (event.id == QuitId) {
        request_exit(app, 0);
    }
}

void handle_tray_event(shell::App& app, const shell::TrayEvent& event)
{
    // Only the release of a left click acts.
    if (event.kind != shell::TrayEventKind::Click || event.button != shell::MouseButton::Left ||
        event.state != shell::ButtonState::Up)
        return;
    auto window = find_main_window(app);
    if (!window) return;
    // Being visible is not enough to hide the window: one that lies behind others lacks the focus,
    // and the click brings it forward instead.
    if (yes("asking whether the main window is visible", window->is_visible()) &&
        yes("asking whether the main window has the focus", window->is_focused()))
        hide_main(app, *window);
    else
        show_main(app);
}

void handle_tray_host(shell::App& app, bool hosted)
{
    if (hosted) return;
    shell::log_warning("showing the tray icon",
                       shell::Error{"no tray host (StatusNotifierWatcher or XEmbed system tray) shows it; the window "
                                    "stays on screen and closing it quits the program"});
    show_main(app);
}

bool tray_hosted(shell::App& app)
{
    auto tray = app.get_tray(TrayId);
    return tray && tray->hosted();
}

}  // namespace host
