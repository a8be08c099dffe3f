#pragma once
// The local content origin: page requests of the main window answered from the asset bundle.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_bundle.hpp"

namespace context {

// The shell's name for its local content protocol. On Linux it is a URI scheme of the engine's own;
// on Windows it names a host under ".localhost" that the engine hands to us instead of the network.
inline constexpr std::string_view LocalScheme = "nest";
inline constexpr std::string_view LocalOrigin = "nest://localhost";
inline constexpr std::string_view LocalStartAddress = "nest://localhost/index.html";

struct LocalRequest {
    std::string uri;  // the full address, origin included
    std::vector<std::pair<std::string, std::string>> headers;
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
