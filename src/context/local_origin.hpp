#pragma once
// The local content origin: page requests of the main window answered from the asset bundle.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_bundle.hpp"

namespace context {

// "nest" is the shell's word for what the program carries inside itself: the pages of the asset
// bundle, served under this name, and the messaging between those pages and the host ("nest_ipc").
// It is one short lower-case word because WebKit wants it as a URI scheme of its own
// ("nest://localhost") and WebView2 as a host name under ".localhost" ("http://nest.localhost"),
// which the engine then hands to us instead of the network. The main window starts at LocalOrigin,
// "/" and its content path.
inline constexpr std::string_view LocalScheme = "nest";
inline constexpr std::string_view LocalOrigin = "nest://localhost";

struct LocalRequest {
    std::string uri;  // the full address, origin included
    std::vector<std::pair<std::string, std::string>> headers;
    // The origin the engine serves us under, which the answer names as the one allowed to read it:
    // LocalOrigin on Linux, "http://nest.localhost" on Windows.
    std::string origin = std::string(LocalOrigin);
};

struct LocalResponse {
    int status;
    std::string media_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Never touches the file system or the network: every address is a lookup in the bundle, and one
// without an entry of its own answers with the start page. Safe to call from several threads.
LocalResponse serve_local_request(const AssetBundle& bundle, const LocalRequest& request);

}  // namespace context
