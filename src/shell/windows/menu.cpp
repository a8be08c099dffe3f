#include "shell/windows/menu.hpp"

#include <algorithm>

#include "shell/windows/os_failure.hpp"
#include "shell/windows/wide_text.hpp"

namespace shell::windows {
namespace {

enum class ItemKind { Plain, Check, Separator };

// What an item is, and where it went once a menu took it.
struct ItemData {
    ItemKind kind = ItemKind::Plain;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
    // Weak: the host may keep an item longer than the menu, which then only remembers the mark.
    std::weak_ptr<PopupMenu> holder;
    UINT command = 0;
};

ItemData item_data(ItemKind kind, std::string id, std::string label, bool enabled, bool checked)
{
    ItemData data;
    data.kind = kind;
    data.id = std::move(id);
    data.label = std::move(label);
    data.enabled = enabled;
    data.checked = checked;
    return data;
}

class PlainItem final : public MenuItem {
public:
    explicit PlainItem(ItemData data) : data(std::move(data)) {}
    ItemData data;
};

class CheckItem final : public CheckMenuItem {
public:
    explicit CheckItem(ItemData data) : data(std::move(data)) {}

    Status set_checked(bool checked) override
    {
        data.checked = checked;
        auto menu = data.holder.lock();
        if (!menu) return {};
        if (::CheckMenuItem(menu->handle(), data.command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) ==
            static_cast<DWORD>(-1))
            return fail("the check item is missing from its menu");
        return {};
    }

    ItemData data;
};

ItemData* data_of(MenuItem* item)
{
    if (auto* plain = dynamic_cast<PlainItem*>(item)) return &plain->data;
    if (auto* check = dynamic_cast<CheckItem*>(item)) return &check->data;
    return nullptr;
}

// A menu reads '&' as the mark of a keyboard mnemonic; a label shows as given.
std::wstring menu_text(const std::string& label)
{
    std::wstring text;
    for (wchar_t c : widen(label)) {
        if (c == L'&') text += L'&';
        text += c;
    }
    return text;
}

}  // namespace

Result<std::shared_ptr<PopupMenu>> PopupMenu::create(const std::vector<std::shared_ptr<MenuItem>>& items)
{
    std::shared_ptr<PopupMenu> menu(new PopupMenu());
    menu->menu_.reset(::CreatePopupMenu());
    if (!menu->menu_) return os_failure("creating the tray's pop-up menu");

    std::vector<ItemData*> taken;
    for (const auto& item : items) {
        ItemData* data = data_of(item.get());
        if (!data) return fail("a menu item that was not created by this shell");
        if (!data->holder.expired() || std::ranges::find(taken, data) != taken.end())
            return fail("a menu item can stand in one menu once only");
        BOOL appended = FALSE;
        if (data->kind == ItemKind::Separator) {
            appended = ::AppendMenuW(menu->handle(), MF_SEPARATOR, 0, nullptr);
        } else {
            const UINT command = static_cast<UINT>(menu->command_ids_.size() + 1);
            UINT flags = MF_STRING;
            if (data->kind == ItemKind::Check && data->checked) flags |= MF_CHECKED;
            if (!data->enabled) flags |= MF_GRAYED;
            const std::wstring text = menu_text(data->label);
            appended = ::AppendMenuW(menu->handle(), flags, command, text.c_str());
            if (appended) {
                menu->command_ids_.push_back(data->id);
                data->command = command;
            }
        }
        if (!appended) return os_failure("adding an item to the tray's pop-up menu");
        taken.push_back(data);
        menu->items_.push_back(item);
    }
    // Linked only once the whole menu stands, so a failed one leaves its items free for another.
    for (ItemData* data : taken) data->holder = menu;
    return menu;
}

std::optional<std::string> PopupMenu::item_id(UINT command) const
{
    if (command == 0 || command > command_ids_.size()) return std::nullopt;
    return command_ids_[command - 1];
}

Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled)
{
    return std::make_shared<PlainItem>(item_data(ItemKind::Plain, std::move(id), std::move(label), enabled, false));
}

Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled, bool checked)
{
    return std::make_shared<CheckItem>(item_data(ItemKind::Check, std::move(id), std::move(label), enabled, checked));
}

Result<std::shared_ptr<MenuItem>> create_separator()
{
    return std::make_shared<PlainItem>(item_data(ItemKind::Separator, {}, {}, true, false));
}

Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items)
{
    auto menu = PopupMenu::create(items);
    if (!menu) return std::unexpected(menu.error());
    return std::shared_ptr<Menu>(std::move(*menu));
}

}  // namespace shell::windows
