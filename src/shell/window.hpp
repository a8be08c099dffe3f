#pragma once
// A top-level window with its browser view, as the host sees it.
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status set_focus() = 0;
    virtual Status hide() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_focused() = 0;
    // Loads the start page again, as at start-up: it asks whether the station answers and hands
    // over to the player. The window stays as it is, shown or hidden.
    virtual Status load_start_page() = 0;
    // Hands the script to the page's engine and returns without waiting for its result.
    virtual Status eval(std::string_view script) = 0;
};

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
    Resized,
    Moved,
    DragDrop,  // something was dropped on the window; the shell took it, the page never sees it
};

class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    WindowEventKind kind() const { return kind_; }
    // Only meaningful for CloseRequested: the window stays in existence.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    WindowEventKind kind_;
    bool close_prevented_ = false;
};

}  // namespace shell
