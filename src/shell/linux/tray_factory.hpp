#pragma once
// The tray of the GTK shell: menu items and menus exported over dbusmenu (and mirrored in a
// GtkMenu for the pop-up), and the tray icon as a StatusNotifierItem with an XEmbed fallback.
#include <memory>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled);
Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled,
                                                         bool checked);
Result<std::shared_ptr<MenuItem>> create_separator();
Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items);
// The handlers of the definition are called with `app` on the GTK main loop.
Result<std::shared_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconDefinition definition);

}  // namespace shell::linux_shell
