#pragma once
// The one window the program defines.
#include <cstdint>
#include <string_view>

namespace context {

inline constexpr std::string_view MainWindowLabel = "main";

struct Color {
    std::uint8_t red, green, blue, alpha;
};

struct MainWindowDefinition {
    std::string_view label;
    bool create_at_start;
    std::string_view content_path;  // under the local content origin: the start address
    std::string_view title;
    int width, height;
    int min_width, min_height;
    bool centered;
    Color background;
    bool background_throttling;  // false: the page keeps running while hidden or covered
    bool visible, focus;
    bool resizable, maximizable, minimizable, closable;
    bool decorations, focusable, skip_taskbar;
    bool fullscreen, maximized, transparent, always_on_top, always_on_bottom, all_workspaces;
    bool drag_drop;  // the shell takes drops on the window, so a dropped file or link never replaces the page
    bool javascript, incognito;
    bool devtools;  // the release default
};

inline constexpr MainWindowDefinition MainWindow{
    .label = MainWindowLabel,
    .create_at_start = true,
    .content_path = "index.html",
    .title = "Radio Zelmora \u00b7 \u0631\u0627\u062f\u06cc\u0648 \u0632\u0644\u0645\u0648\u0631\u0627",
    .width = 1280,
    .height = 840,
    .min_width = 380,
    .min_height = 600,
    .centered = true,
    .background = {0, 0, 0, 255},
    .background_throttling = false,
    .visible = true,
    .focus = true,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .focusable = true,
    .skip_taskbar = false,
    .fullscreen = false,
    .maximized = false,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .all_workspaces = false,
    .drag_drop = true,
    .javascript = true,
    .incognito = false,
    .devtools = false,
};

// The window also has a shadow, no content protection, no zoom keys, and link previews and
// autofill on. Shadow and content protection are Windows compositor features, and WebKitGTK has no
// zoom keys, link previews or autofill to switch, so no field stands for them here.

// The web content's security settings are all "off / not offered": no content
// security policy or extra response headers are added to local pages, prototypes are not frozen,
// pages talk to the host directly (no isolation frame), and neither a global script interface nor
// a local-file protocol is offered. Nothing needs setting for any of them, so no constants stand
// for them here.

}  // namespace context
