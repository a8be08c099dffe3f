#include "tray.hpp"

#include <string>

#include "fatal.hpp"
#include "request_exit.hpp"
#include "window_control.hpp"

namespace host {
namespace {

// A failed query counts as no.
bool yes(const shell::Result<bool>& answer)
{
    return answer.has_value() && *answer;
}

shell::Autostart* autostart_facility(shell::App& app)
{
    return app.facility<shell::Autostart>("autostart");
}

}  // namespace

void toggle_autostart(shell::Autostart& autostart, shell::CheckMenuItem& autostart_item)
{
    // Acts on the registration as it is now, whatever the mark showed.
    if (yes(autostart.is_enabled()))
        (void)autostart.disable();
    else
        (void)autostart.enable();
    (void)autostart_item.set_checked(yes(autostart.is_enabled()));
}

shell::Status build_tray(shell::App& app)
{
    auto* autostart = autostart_facility(app);
    if (!autostart) fatal_error("Failed to setup app: the start-at-login facility is not registered");
    const bool registered = yes(autostart->is_enabled());

    // Created in this order; the menu then lists them in display order.
    auto open = app.create_menu_item(std::string(OpenId), std::string(TrayMenu[0].label), true);
    if (!open) return std::unexpected(open.error());
    auto toggle = app.create_menu_item(std::string(ToggleId), std::string(TrayMenu[1].label), true);
    if (!toggle) return std::unexpected(toggle.error());
    auto check = app.create_check_item(std::string(AutostartId), std::string(TrayMenu[3].label), true, registered);
    if (!check) return std::unexpected(check.error());
    auto quit = app.create_menu_item(std::string(QuitId), std::string(TrayMenu[5].label), true);
    if (!quit) return std::unexpected(quit.error());
    auto first_separator = app.create_separator();
    if (!first_separator) return std::unexpected(first_separator.error());
    auto second_separator = app.create_separator();
    if (!second_separator) return std::unexpected(second_separator.error());

    auto menu = app.create_menu({*open, *toggle, *first_separator, *check, *second_separator, *quit});
    if (!menu) return std::unexpected(menu.error());

    auto icon = app.default_window_icon();
    if (!icon) fatal_error("Failed to setup app: the default window icon is missing, so the tray icon cannot be built");

    shell::TrayIconDefinition definition;
    definition.id = std::string(TrayId);
    definition.icon = std::move(*icon);
    definition.tooltip = std::string(TrayTooltip);
    definition.menu = std::move(*menu);
    definition.show_menu_on_left_click = false;
    definition.on_menu = [item = *check](shell::App& app, const shell::MenuEvent& event) {
        handle_menu_choice(app, event, *item);
    };
    definition.on_tray = handle_tray_event;
    if (auto tray = app.create_tray_icon(std::move(definition)); !tray) return std::unexpected(tray.error());
    return {};
}

void handle_menu_choice(shell::App& app, const shell::MenuEvent& event, shell::CheckMenuItem& autostart_item)
{
    if (event.id == OpenId) {
        show_main(app);
    } else if (event.id == ToggleId) {
        // Works on a hidden window too: its visibility is left as it is.
        if (auto window = find_main_window(app)) (void)window->eval(PlayPauseScript);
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
    if (yes(window->is_visible()) && yes(window->is_focused()))
        (void)window->hide();
    else
        show_main(app);
}

}  // namespace host
