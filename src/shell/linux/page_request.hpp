#pragma once
// A page's command request as the top frame's listener posts it to the bridge. Everything in it is
// untrusted: its shape and sizes are checked here, before any of it is used.
#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace shell::linux_shell {

// Bounds on what a page may send: far above any real key or local address.
inline constexpr gsize MaxPageKeyBytes = 1024;
inline constexpr gsize MaxPageAddressBytes = 64 * 1024;

struct PageRequest {
    std::string key;
    bool from_main_frame = false;
    std::string frame_address;  // the calling frame's address, as its document sees it
};

// Empty unless the message is a plain object with a string `key`, a boolean `from_main_frame` and a
// string `location`, each text within its bound in UTF-8 bytes.
std::optional<PageRequest> read_page_request(JSCValue* message);

}  // namespace shell::linux_shell
