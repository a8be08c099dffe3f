#pragma once
// The origin of an address as WebView2 reports it, for the navigation rules of
// context/navigation_route.hpp. A pure function, unit-tested on Linux.
#include <optional>
#include <string_view>

#include "context/navigation_route.hpp"

namespace shell::windows {

// Scheme, host (IPv6 without its brackets) and port of "scheme://[user@]host[:port]...". None for
// an address without a host (about:blank, data:, blob:) or one whose authority does not parse.
std::optional<context::Origin> origin_of(std::string_view address);

}  // namespace shell::windows
