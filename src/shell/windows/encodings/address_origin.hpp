#pragma once
// The origin and the scheme of an address as WebView2 reports it, for the navigation rules of
// context/navigation_route.hpp. Pure functions, unit-tested on Linux.
#include <optional>
#include <string_view>

#include "context/navigation_route.hpp"

namespace shell::windows {

// Scheme, host (IPv6 without its brackets) and port of "scheme://[user@]host[:port]...". None for
// an address without a host (about:blank, data:, blob:) or one whose authority does not parse.
std::optional<context::Origin> origin_of(std::string_view address);

// What comes before the first colon when it is a scheme (a letter, then letters, digits, '+', '-'
// or '.'): "mailto" of "mailto:someone@radio.example". Empty when there is none.
std::string_view scheme_of(std::string_view address);

}  // namespace shell::windows
