#pragma once
// The texts the page's top frame and the program exchange over WebView2's web messages. Pure
// functions, unit-tested on Linux.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_commands.hpp"

namespace shell::windows {

// A command request as the top frame's script sends it: "<id>\n<1 or 0>\n<key>", where the flag
// says whether the top frame itself asks (1) or one of its frames (0).
struct PageRequest {
    std::uint64_t id = 0;
    bool from_main_frame = false;
    std::string key;
};

// Far above any real key.
inline constexpr std::size_t MaxPageKeyBytes = 1024;

// A message that is not a request; its id when that much could be read, so that the frame waiting
// on it still gets an answer (a key longer than MaxPageKeyBytes, say).
struct MalformedPageRequest {
    std::optional<std::uint64_t> id;
};

std::expected<PageRequest, MalformedPageRequest> parse_page_request(std::string_view message);

// The answer as JSON for the top frame: {"id":N,"ok":true,"value":V} or {"id":N,"ok":false,"error":"..."};
// a size is {"width":W,"height":H}, a position {"x":X,"y":Y}, a number that is not finite null.
std::string page_reply_json(std::uint64_t id, const PageAnswer& answer);

}  // namespace shell::windows
