/*
 * Reads three properties of a script message through the js_property helpers and builds a
 * PageRequest only when each of them gave a value.
 */
#include "shell/linux/page_request.hpp"

#include "shell/linux/js_property.hpp"

namespace shell::linux_shell {

std::optional<PageRequest> read_page_request(JSCValue* message)
{
    // A JavaScript array is an object too, so it is turned away separately.
    if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return std::nullopt;
    auto key = text_property(message, "key", MaxPageKeyBytes);
    const auto from_main_frame = boolean_property(message, "from_main_frame");
    auto frame_address = text_property(message, "location", MaxPageAddressBytes);
    if (!key || !from_main_frame || !frame_address) return std::nullopt;
    return PageRequest{std::move(*key), *from_main_frame, std::move(*frame_address)};
}

}  // namespace shell::linux_shell
