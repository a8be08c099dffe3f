#include "shell/windows/encodings/address_origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace shell::windows {
namespace {

bool is_scheme(std::string_view text)
{
    const auto allowed = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
    return !text.empty() && std::isalpha(static_cast<unsigned char>(text.front())) &&
           std::ranges::all_of(text, allowed);
}

// -1 for an empty port, as for none; nothing for one that is not a number up to 65535.
std::optional<int> port_of(std::string_view text)
{
    if (text.empty()) return -1;
    if (text.size() > 5 || !std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int port = std::stoi(std::string(text));
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::string_view scheme_of(std::string_view address)
{
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || !is_scheme(address.substr(0, colon))) return {};
    return address.substr(0, colon);
}

std::optional<context::Origin> origin_of(std::string_view address)
{
    const std::string_view scheme = scheme_of(address);
    if (scheme.empty()) return std::nullopt;
    std::string_view rest = address.substr(scheme.size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host, port_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        if (!after.empty()) port_text = after.substr(1);
    } else {
        const auto port_colon = authority.find(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
    }
    const auto port = port_of(port_text);
    if (host.empty() || !port) return std::nullopt;
    return context::Origin{std::string(scheme), std::string(host), *port};
}

}  // namespace shell::windows
