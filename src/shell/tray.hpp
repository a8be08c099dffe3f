#pragma once
// Tray icon and its context menu: plain, check and separator items.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/image.hpp"
#include "shell/result.hpp"

namespace shell {

class App;

class MenuItem {
public:
    virtual ~MenuItem() = default;
};

class CheckMenuItem : public MenuItem {
public:
    virtual Status set_checked(bool checked) = 0;
};

class Menu {
public:
    virtual ~Menu() = default;
};

struct MenuEvent {
    std::string id;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    Point position;
    double width = 0;
    double height = 0;
};

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Move;
    MouseButton button = MouseButton::Left;  // Click and DoubleClick only
    ButtonState state = ButtonState::Up;     // Click only
    std::string id;
    Point position;
    Rect rect;
};

using MenuHandler = std::function<void(App&, const MenuEvent&)>;
using TrayHandler = std::function<void(App&, const TrayEvent&)>;

struct TrayIconDefinition {
    std::string id;
    context::RgbaImage icon;
    std::string tooltip;
    std::shared_ptr<Menu> menu;
    bool show_menu_on_left_click = true;
    MenuHandler on_menu;
    TrayHandler on_tray;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
};

}  // namespace shell
