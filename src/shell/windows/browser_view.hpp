#pragma once
// The browser view that fills the main window's client area. The program binds WebView2 here; a
// test build links a recording stand-in instead, since Wine has no WebView2 runtime.
#include <functional>
#include <memory>
#include <string_view>

#include "context/context.hpp"
#include "shell/playback_events.hpp"
#include "shell/result.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

// Where the view reports what the host's playback rules need to know; called on the main thread.
using PlaybackSink = std::function<void(const PlaybackEvent&)>;

class BrowserView {
public:
    virtual ~BrowserView() = default;
    // Fills this rectangle of the parent's client area.
    virtual void set_bounds(const RECT& bounds) = 0;
    // Hands the script to the page and returns without waiting for its result.
    virtual Status eval(std::string_view script) = 0;
    // Navigates to the start page, as at start-up.
    virtual Status load_start_page() = 0;
    // The main window got the focus: pass it on to the page.
    virtual void focus() = 0;
    // The main window moved: pop-ups of the page (a <select>'s list, the input method's window)
    // and accessibility tools place themselves by the window's position on the screen.
    virtual void notify_moved() = 0;
};

// Creates the view in `parent` and starts loading the start page. Fails when the view cannot be
// created at all; the engine's own later failures are the view's business: it recovers from them.
Result<std::unique_ptr<BrowserView>> create_browser_view(HWND parent, const context::Context& app_context,
                                                        PlaybackSink report);

}  // namespace shell::windows
