#pragma once
// The tray's menu and its items: each item lives twice, as a dbusmenu item (what a
// StatusNotifier host shows) and as a GtkMenuItem (the pop-up we show ourselves).
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/linux/glib_handle.hpp"
#include "shell/tray.hpp"

namespace shell::linux_shell {

class ExportedMenuEntry {
public:
    ExportedMenuEntry(std::string id, GObjectPtr<DbusmenuMenuitem> exported, GObjectPtr<GtkWidget> widget);
    ExportedMenuEntry(const ExportedMenuEntry&) = delete;
    ExportedMenuEntry& operator=(const ExportedMenuEntry&) = delete;
    ~ExportedMenuEntry();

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

class ExportedMenu final : public Menu {
public:
    static Result<std::shared_ptr<ExportedMenu>> create(std::vector<std::shared_ptr<MenuItem>> items);
    ~ExportedMenu() override;

    DbusmenuMenuitem* root() const { return root_.get(); }
    GtkMenu* popup() const { return GTK_MENU(popup_.get()); }

    // Set by the tray icon that shows the menu: called with the chosen item's id.
    std::function<void(const std::string& id)> on_choice;

private:
    ExportedMenu() = default;

    std::vector<std::shared_ptr<MenuItem>> items_;
    std::vector<ExportedMenuEntry*> entries_;
    GObjectPtr<DbusmenuMenuitem> root_;
    GObjectPtr<GtkWidget> popup_;
};

// The shell's menu constructors (App::create_menu_item and friends) on this backend.
Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled);
Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled, bool checked);
Result<std::shared_ptr<MenuItem>> create_separator();
Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items);

}  // namespace shell::linux_shell
