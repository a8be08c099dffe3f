// The tray's pop-up menu as Win32 holds it: order, command ids, labels, marks and grey items.
#include "shell/windows/menu.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/windows/wide_text.hpp"

namespace shell::windows {
namespace {

template <class T>
T made(Result<T> result)
{
    if (!result) ADD_FAILURE() << result.error().message;
    return result ? std::move(*result) : T{};
}

std::shared_ptr<PopupMenu> popup(std::vector<std::shared_ptr<MenuItem>> items)
{
    auto menu = made(create_menu(std::move(items)));
    auto popup = std::dynamic_pointer_cast<PopupMenu>(menu);
    EXPECT_TRUE(popup) << "create_menu builds a pop-up menu";
    return popup;
}

struct ReadItem {
    bool separator = false;
    UINT command = 0;
    std::wstring text;
    bool checked = false;
    bool grayed = false;
};

ReadItem read_item(HMENU menu, UINT position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
    EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info)) << "position " << position;
    ReadItem item;
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    item.command = info.wID;
    item.checked = (info.fState & MFS_CHECKED) != 0;
    item.grayed = (info.fState & MFS_GRAYED) != 0;
    if (!item.separator) {
        wchar_t text[256] = {};
        const int length = ::GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
        item.text.assign(text, static_cast<std::size_t>(length));
    }
    return item;
}

bool checked_in(const PopupMenu& menu, UINT command)
{
    const UINT state = ::GetMenuState(menu.handle(), command, MF_BYCOMMAND);
    EXPECT_NE(state, static_cast<UINT>(-1)) << "command " << command;
    return (state & MF_CHECKED) != 0;
}

TEST(TrayMenu, HoldsTheItemsInOrderWithCommandIdsMarksAndExactLabels)
{
    const std::string open = "Open Radio Zelmora  ·  باز کردن رادیو زلمورا";
    const std::string play = "Play / Pause  ·  پخش / توقف";
    const std::string login = "Start at login  ·  اجرا هنگام ورود";
    const std::string quit = "Quit  ·  خروج";
    auto menu = popup({
        made(create_menu_item("open", open, true)),
        made(create_separator()),
        made(create_menu_item("toggle", play, true)),
        made(create_check_item("autostart", login, true, true)),
        made(create_check_item("unchecked", "Off", true, false)),
        made(create_separator()),
        made(create_menu_item("quit", quit, false)),
        made(create_menu_item("amp", "Rock & Roll", true)),
    });
    ASSERT_TRUE(menu);

    struct Expected {
        bool separator;
        UINT command;
        std::wstring text;
        bool checked;
        bool grayed;
    };
    const std::vector<Expected> expected = {
        {false, 1, widen(open), false, false},
        {true, 0, L"", false, false},
        {false, 2, widen(play), false, false},
        {false, 3, widen(login), true, false},
        {false, 4, L"Off", false, false},
        {true, 0, L"", false, false},
        {false, 5, widen(quit), false, true},
        // '&' would mark a mnemonic: it is doubled so that the label shows as given.
        {false, 6, L"Rock && Roll", false, false},
    };
    ASSERT_EQ(::GetMenuItemCount(menu->handle()), static_cast<int>(expected.size()));
    for (UINT position = 0; position < expected.size(); ++position) {
        SCOPED_TRACE(position);
        const ReadItem item = read_item(menu->handle(), position);
        EXPECT_EQ(item.separator, expected[position].separator);
        if (item.separator) continue;
        EXPECT_EQ(item.command, expected[position].command);
        EXPECT_EQ(item.text, expected[position].text);
        EXPECT_EQ(item.checked, expected[position].checked);
        EXPECT_EQ(item.grayed, expected[position].grayed);
    }

    const std::vector<std::string> ids = {"open", "toggle", "autostart", "unchecked", "quit", "amp"};
    for (UINT command = 1; command <= ids.size(); ++command) EXPECT_EQ(menu->item_id(command), ids[command - 1]);
    EXPECT_EQ(menu->item_id(0), std::nullopt) << "a dismissed pop-up returns 0";
    EXPECT_EQ(menu->item_id(7), std::nullopt);
}

TEST(TrayMenu, SetCheckedMarksTheItemInTheMenuThatHoldsIt)
{
    auto check = made(create_check_item("autostart", "Start at login", true, false));
    ASSERT_TRUE(check);
    // Before any menu holds it the item only remembers the mark.
    ASSERT_TRUE(check->set_checked(true));
    auto menu = popup({made(create_menu_item("open", "Open", true)), check});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(checked_in(*menu, 2));

    ASSERT_TRUE(check->set_checked(false));
    EXPECT_FALSE(checked_in(*menu, 2));
    EXPECT_FALSE(checked_in(*menu, 1)) << "the neighbour keeps its state";
    ASSERT_TRUE(check->set_checked(true));
    EXPECT_TRUE(checked_in(*menu, 2));
}

TEST(TrayMenu, ACheckItemOutlivesItsMenu)
{
    auto check = made(create_check_item("autostart", "Start at login", true, true));
    ASSERT_TRUE(check);
    auto first = popup({check});
    ASSERT_TRUE(first);
    first.reset();

    // The host's menu handler may keep the item after the menu is gone.
    ASSERT_TRUE(check->set_checked(false));
    auto second = popup({check});
    ASSERT_TRUE(second) << "the item is free again once its menu has gone";
    EXPECT_FALSE(checked_in(*second, 1)) << "the mark set while no menu held it";
}

TEST(TrayMenu, RefusesItemsItCannotOwn)
{
    class ForeignItem final : public MenuItem {};
    auto item = made(create_menu_item("open", "Open", true));
    auto other = made(create_menu_item("quit", "Quit", true));

    EXPECT_FALSE(create_menu({std::make_shared<ForeignItem>()}));
    EXPECT_FALSE(create_menu({item, item})) << "the same item twice";
    auto held = popup({item});
    ASSERT_TRUE(held);
    EXPECT_FALSE(create_menu({other, item})) << "an item already in a menu";
    // The refused menu took nothing: the other item can still go into a menu.
    auto next = popup({other});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->item_id(1), "quit");
}

}  // namespace
}  // namespace shell::windows
