#pragma once
// An activation token (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID, the hand-off, the tray host) is
// text from another process that ends up in window-manager messages: one rule decides whether
// it is used at all.
#include <cstddef>
#include <string_view>

namespace shell::posix {

// Real tokens (X11 startup ids, xdg-activation tokens) are well under a hundred characters.
inline constexpr std::size_t MaxActivationTokenLength = 1024;

// Non-empty, at most MaxActivationTokenLength characters, printable ASCII only.
bool is_usable_activation_token(std::string_view token);

}  // namespace shell::posix
