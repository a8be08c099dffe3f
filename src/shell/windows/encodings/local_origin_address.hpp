#pragma once
// The Windows program's local content origin as WebView2 reaches it: a host under ".localhost"
// whose requests the engine hands to us instead of the network. Constants only, checked by the
// Linux unit tests and not part of the Linux program.
#include <string_view>

namespace shell::windows {

inline constexpr std::string_view LocalOrigin = "http://nest.localhost";
inline constexpr std::string_view LocalStartAddress = "http://nest.localhost/index.html";

}  // namespace shell::windows
