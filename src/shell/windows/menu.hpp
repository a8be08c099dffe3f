#pragma once
// The tray's menu: a Win32 pop-up menu whose items carry command ids 1, 2, 3... in order; the
// menu maps the command a pop-up returns back to the item's id.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "shell/tray.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {

class PopupMenu final : public Menu {
public:
    static Result<std::shared_ptr<PopupMenu>> create(const std::vector<std::shared_ptr<MenuItem>>& items);

    HMENU handle() const { return menu_.get(); }
    // The id of the item a pop-up returned `command` for; nothing for 0 (no choice) or a stranger.
    std::optional<std::string> item_id(UINT command) const;

private:
    PopupMenu() = default;

    UniqueMenu menu_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::vector<std::string> command_ids_;  // index: command id - 1
};

// The shell's menu constructors (App::create_menu_item and friends) on this backend.
Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled);
Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled, bool checked);
Result<std::shared_ptr<MenuItem>> create_separator();
Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items);

}  // namespace shell::windows
