#pragma once
// Tray icon and its context menu: plain, check and separator items.
#include <functional>
#include <memory>
#include <string>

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

enum class TrayEventKind { Click, DoubleClick };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// A pointer event on the tray icon: what the host's click rules look at, and nothing more.
struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;  // a double click is reported at its second press: Down
};

using MenuHandler = std::function<void(App&, const MenuEvent&)>;
using TrayHandler = std::function<void(App&, const TrayEvent&)>;
// Whether a tray host (a panel) shows the icon: called as soon as one does, or when none has a few
// seconds after the icon was built; then on every change, where a host that goes gets the same few
// seconds to come back before `false` is reported.
using TrayHostHandler = std::function<void(App&, bool hosted)>;

struct TrayIconDefinition {
    std::string id;
    context::RgbaImage icon;
    std::string tooltip;
    std::shared_ptr<Menu> menu;
    bool show_menu_on_left_click = true;
    MenuHandler on_menu;
    TrayHandler on_tray;
    TrayHostHandler on_host;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // What on_host was last told; yes until its first call.
    virtual bool hosted() const = 0;
};

}  // namespace shell
