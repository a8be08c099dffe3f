/*
 * Keeps each tray menu item as a pair, a dbusmenu item and a GTK widget, and brings a choice made
 * on either side to one callback. The create functions build an entry holding the pair and wrap it
 * in an item class; ExportedMenu::create then links the entries under one dbusmenu root and one
 * GTK pop-up. A choice travels from the signal handler through chosen() and the entry's on_chosen
 * to the menu's on_choice, carrying the item's id. Entries and menus point at each other with raw
 * pointers, so both destructors undo those links.
 */
#include "shell/linux/exported_menu.hpp"

#include "shell/callback_guard.hpp"

namespace shell::linux_shell {
namespace {

constexpr char SeparatorType[] = "separator";

// Wraps labelled items without a check mark and separators alike.
class PlainItem final : public MenuItem {
public:
    explicit PlainItem(std::unique_ptr<ExportedMenuEntry> entry) : entry(std::move(entry)) {}
    std::unique_ptr<ExportedMenuEntry> entry;
};

class CheckItem final : public CheckMenuItem {
public:
    explicit CheckItem(std::unique_ptr<ExportedMenuEntry> entry) : entry(std::move(entry)) {}
    Status set_checked(bool checked) override { return entry->set_checked(checked); }
    std::unique_ptr<ExportedMenuEntry> entry;
};

// Finds the entry behind an item by its concrete class. Null, or an item of another class, gives
// null, which ExportedMenu::create turns into an error.
ExportedMenuEntry* entry_of(MenuItem* item)
{
    if (auto* plain = dynamic_cast<PlainItem*>(item)) return plain->entry.get();
    if (auto* check = dynamic_cast<CheckItem*>(item)) return check->entry.get();
    return nullptr;
}

// dbusmenu reads '_' as a mnemonic mark; a label shows as given.
std::string without_mnemonics(const std::string& label)
{
    std::string out;
    for (char c : label) {
        // Doubling makes the mark literal: "a_b" is exported as "a__b" and displayed as "a_b".
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// A null label makes a separator. Both objects go into owning handles before the check, so when
// one is missing the other is still released.
Result<std::unique_ptr<ExportedMenuEntry>> make_entry(std::string id, const std::string* label, bool enabled,
                                                      GtkWidget* widget)
{
    auto exported = adopt(dbusmenu_menuitem_new());
    // A new widget has a floating reference; sinking it makes it ours, so the widget stays alive
    // when it is later taken out of the pop-up.
    auto owned_widget = adopt(GTK_WIDGET(g_object_ref_sink(widget)));
    if (!exported || !owned_widget) return fail("cannot create a menu item");
    if (label) {
        dbusmenu_menuitem_property_set(exported.get(), DBUSMENU_MENUITEM_PROP_LABEL, without_mnemonics(*label).c_str());
        dbusmenu_menuitem_property_set_bool(exported.get(), DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
    } else {
        dbusmenu_menuitem_property_set(exported.get(), DBUSMENU_MENUITEM_PROP_TYPE, SeparatorType);
    }
    gtk_widget_set_sensitive(owned_widget.get(), enabled);
    gtk_widget_show(owned_widget.get());
    return std::make_unique<ExportedMenuEntry>(std::move(id), std::move(exported), std::move(owned_widget));
}

}  // namespace

ExportedMenuEntry::ExportedMenuEntry(std::string id, GObjectPtr<DbusmenuMenuitem> exported,
                                     GObjectPtr<GtkWidget> widget)
    : id_(std::move(id)), exported_(std::move(exported)), widget_(std::move(widget))
{
    g_signal_connect(exported_.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(exported_activated), this);
    // A GTK separator is a menu item by type too, so it has to be excluded by name.
    if (GTK_IS_MENU_ITEM(widget_.get()) && !GTK_IS_SEPARATOR_MENU_ITEM(widget_.get()))
        g_signal_connect(widget_.get(), "activate", G_CALLBACK(widget_activated), this);
}

// The signal handlers hold a plain pointer to this entry, and either object can outlive it through
// references held elsewhere, such as the dbusmenu root's. Without the disconnect a late signal
// would reach a deleted entry.
ExportedMenuEntry::~ExportedMenuEntry()
{
    g_signal_handlers_disconnect_by_data(exported_.get(), this);
    g_signal_handlers_disconnect_by_data(widget_.get(), this);
}

// Moves both marks together. chosen() only reports an id, while GTK flips its own check mark on a
// click, so the two sides agree again only after a call here.
Status ExportedMenuEntry::set_checked(bool checked)
{
    dbusmenu_menuitem_property_set_int(
        exported_.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
        checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    if (GTK_IS_CHECK_MENU_ITEM(widget_.get())) {
        // Setting the mark emits "activate"; that is no choice of the user.
        quiet_ = true;
        // The signal is emitted inside this call, so the flag needs to be up only around it.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_.get()), checked);
        quiet_ = false;
    }
    return {};
}

void ExportedMenuEntry::exported_activated(DbusmenuMenuitem*, guint, gpointer self)
{
    static_cast<ExportedMenuEntry*>(self)->chosen();
}

void ExportedMenuEntry::widget_activated(GtkMenuItem*, gpointer self)
{
    static_cast<ExportedMenuEntry*>(self)->chosen();
}

void ExportedMenuEntry::chosen()
{
    // An entry outside a menu has no callback, and calling an empty std::function would throw.
    if (quiet_ || !on_chosen) return;
    guard_callback("answering a tray menu choice", [this] { on_chosen(id_); });
}

// Fails on the first unusable item. The half-built menu is then destroyed, and its destructor
// unlinks the entries already added.
Result<std::shared_ptr<ExportedMenu>> ExportedMenu::create(std::vector<std::shared_ptr<MenuItem>> items)
{
    std::shared_ptr<ExportedMenu> menu(new ExportedMenu());
    menu->root_ = adopt(dbusmenu_menuitem_new());
    menu->popup_ = adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    dbusmenu_menuitem_property_set(menu->root_.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, "submenu");
    for (auto& item : items) {
        auto* entry = entry_of(item.get());
        if (!entry) return fail("a menu item that was not created by this shell");
        // A set callback also catches duplicates: for the list {a, a}, the first pass sets a's
        // callback and the second is refused. The check comes before entries_ is touched, so the
        // destructor never unlinks an entry that belongs to another menu.
        if (entry->on_chosen || gtk_widget_get_parent(entry->widget()))
            return fail("a menu item can belong to one menu only");
        menu->entries_.push_back(entry);
        // Shares ownership of the item, which keeps the raw pointer in entries_ valid for the
        // menu's lifetime.
        menu->items_.push_back(item);
        dbusmenu_menuitem_child_append(menu->root_.get(), entry->exported());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu->popup_.get()), entry->widget());
        // The entry holds no reference to the menu; the menu unlinks it when it goes.
        entry->on_chosen = [self = menu.get()](const std::string& id) {
            // Looked up at the time of the choice, so on_choice may be set after creation; until
            // then choices are dropped.
            if (self->on_choice) self->on_choice(id);
        };
    }
    return menu;
}

ExportedMenu::~ExportedMenu()
{
    // A check item may outlive the menu through the menu handler.
    for (auto* entry : entries_) {
        entry->on_chosen = nullptr;
        // Must come before the pop-up is destroyed, because destroying a GTK container destroys
        // the children still inside it.
        gtk_container_remove(GTK_CONTAINER(popup_.get()), entry->widget());
    }
    if (popup_) gtk_widget_destroy(popup_.get());
}

Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled)
{
    // GTK takes this label literally, so only the dbusmenu side needs its underscores doubled.
    auto entry = make_entry(std::move(id), &label, enabled, gtk_menu_item_new_with_label(label.c_str()));
    if (!entry) return std::unexpected(entry.error());
    return std::make_shared<PlainItem>(std::move(*entry));
}

Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled, bool checked)
{
    auto entry = make_entry(std::move(id), &label, enabled, gtk_check_menu_item_new_with_label(label.c_str()));
    if (!entry) return std::unexpected(entry.error());
    dbusmenu_menuitem_property_set((*entry)->exported(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    (void)(*entry)->set_checked(checked);
    return std::make_shared<CheckItem>(std::move(*entry));
}

Result<std::shared_ptr<MenuItem>> create_separator()
{
    auto entry = make_entry({}, nullptr, true, gtk_separator_menu_item_new());
    if (!entry) return std::unexpected(entry.error());
    return std::make_shared<PlainItem>(std::move(*entry));
}

Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items)
{
    auto menu = ExportedMenu::create(std::move(items));
    if (!menu) return std::unexpected(menu.error());
    return std::shared_ptr<Menu>(std::move(*menu));
}

}  // namespace shell::linux_shell
