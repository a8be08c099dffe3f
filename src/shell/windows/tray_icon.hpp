#pragma once
// The tray icon of the Windows shell: a notification-area icon whose messages reach a hidden
// top-level window of its own, so that the taskbar's restart broadcast reaches it too.
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "shell/tray.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

// The hidden window's class, the message the taskbar reports the icon's events with, and the
// icon's id on that window.
inline constexpr wchar_t TrayWindowClass[] = L"RadioZelmoraTrayIcon";
inline constexpr UINT TrayCallbackMessage = WM_APP + 1;
inline constexpr UINT TrayIconId = 1;

// The tooltip as the taskbar holds it: at most 127 UTF-16 units, never half a surrogate pair.
std::wstring tooltip_text(std::string_view utf8);

// The handlers of the definition are called with `app` from the message loop.
Result<std::shared_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconDefinition definition);

}  // namespace shell::windows
