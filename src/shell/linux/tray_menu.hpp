#pragma once
// Menu items and the menu of the tray: each item lives twice, as a dbusmenu item (what a
// StatusNotifier host shows) and as a GtkMenuItem (the pop-up we show ourselves).
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/linux/gobject_ptr.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

class TrayMenuEntry {
public:
    TrayMenuEntry(std::string id, GObjectPtr<DbusmenuMenuitem> exported, GObjectPtr<GtkWidget> widget);
    TrayMenuEntry(const TrayMenuEntry&) = delete;
    TrayMenuEntry& operator=(const TrayMenuEntry&) = delete;
    ~TrayMenuEntry();

    DbusmenuMenuitem* exported() const { return exported_.get(); }
    GtkWidget* widget() const { return widget_.get(); }
    Status set_checked(bool checked);

    // Set by the menu that holds the entry.
    std::function<void(const std::string& id)> on_chosen;

private:
    static void exported_activated(DbusmenuMenuitem*, guint, gpointer self);
    static void widget_activated(GtkMenuItem*, gpointer self);
    void chosen();

    std::string id_;
    GObjectPtr<DbusmenuMenuitem> exported_;
    GObjectPtr<GtkWidget> widget_;
    bool quiet_ = false;  // our own mark changes are no choice
};

class TrayMenu final : public Menu {
public:
    static Result<std::shared_ptr<TrayMenu>> create(std::vector<std::shared_ptr<MenuItem>> items);
    ~TrayMenu() override;

    DbusmenuMenuitem* root() const { return root_.get(); }
    GtkMenu* popup() const { return GTK_MENU(popup_.get()); }

    // Set by the tray icon that shows the menu: called with the chosen item's id.
    std::function<void(const std::string& id)> on_choice;

private:
    TrayMenu() = default;

    std::vector<std::shared_ptr<MenuItem>> items_;
    std::vector<TrayMenuEntry*> entries_;
    GObjectPtr<DbusmenuMenuitem> root_;
    GObjectPtr<GtkWidget> popup_;
};

}  // namespace shell::linux_shell
