#pragma once
// The application handle: windows by label, tray and menu construction, facilities, exit.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "context/image.hpp"
#include "shell/facilities.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

// A one-shot timer on the event loop; destroying it before it fires cancels it.
class Timer {
public:
    virtual ~Timer() = default;
};
using TimerCallback = std::function<void(App&)>;

class App {
public:
    virtual ~App() = default;

    // The window with exactly this label, or null.
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

    // The process arguments, the program's own path first.
    virtual std::span<const std::string> arguments() const = 0;

    virtual Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label,
                                                               bool enabled) = 0;
    virtual Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label,
                                                                     bool enabled, bool checked) = 0;
    virtual Result<std::shared_ptr<MenuItem>> create_separator() = 0;
    virtual Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) = 0;
    // Registers and shows the icon; it stays registered until the process ends.
    virtual Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconDefinition definition) = 0;
    // The tray icon built with exactly this id, or null.
    virtual std::shared_ptr<TrayIcon> get_tray(std::string_view id) = 0;

    // The embedded application context the application was built with.
    virtual const context::Context& context() const = 0;
    // A copy of the default window icon, if it could be loaded.
    virtual std::optional<context::RgbaImage> default_window_icon() const = 0;

    // Calls `callback` once on the event loop after `delay` (rounded up to whole seconds from one
    // second on, so that timers far apart can share a wake-up), unless the timer is destroyed first.
    virtual Result<std::unique_ptr<Timer>> start_timer(std::chrono::milliseconds delay, TimerCallback callback) = 0;

    // Queues an exit with this code; fails only when the loop no longer exists.
    virtual Status post_exit(int code) = 0;
    // Exit clean-up outside the loop.
    virtual void cleanup() = 0;

    virtual Facility* find_facility(std::string_view name) = 0;

    template <class T>
    T* facility(std::string_view name)
    {
        return dynamic_cast<T*>(find_facility(name));
    }
};

}  // namespace shell
