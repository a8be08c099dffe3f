#pragma once
// The tray icon of the GTK shell: a StatusNotifierItem with its dbusmenu while the session bus is
// there, an XEmbed icon while no watcher holds the item. Whether a tray host shows either form
// goes to the definition's on_host.
#include <memory>

#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

// The handlers of the definition are called with `app` on the GTK main loop.
Result<std::shared_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconDefinition definition);

}  // namespace shell::linux_shell
