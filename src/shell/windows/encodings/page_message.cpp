#include "shell/windows/encodings/page_message.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

namespace shell::windows {
namespace {

template <class Number>
std::string number_text(Number value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Control characters escaped; the rest passes as it is (the program's texts are UTF-8).
std::string json_text(std::string_view text)
{
    constexpr char Hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            quoted += "\\u00";
            quoted += Hex[byte >> 4];
            quoted += Hex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string json_value(const PageValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                return std::isfinite(v) ? number_text(v) : "null";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return json_text(v);
            } else if constexpr (std::is_same_v<T, PhysicalSize>) {
                return R"({"width":)" + number_text(v.width) + R"(,"height":)" + number_text(v.height) + "}";
            } else {
                return R"({"x":)" + number_text(v.x) + R"(,"y":)" + number_text(v.y) + "}";
            }
        },
        value);
}

}  // namespace

std::expected<PageRequest, MalformedPageRequest> parse_page_request(std::string_view message)
{
    const auto first = message.find('\n');
    if (first == std::string_view::npos) return std::unexpected(MalformedPageRequest{});
    const std::string_view id_text = message.substr(0, first);
    PageRequest request;
    const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), request.id);
    if (id_text.empty() || error != std::errc() || end != id_text.data() + id_text.size())
        return std::unexpected(MalformedPageRequest{});

    const MalformedPageRequest answerable{request.id};
    const std::string_view rest = message.substr(first + 1);
    if (rest.size() < 2 || (rest[0] != '0' && rest[0] != '1') || rest[1] != '\n') return std::unexpected(answerable);
    request.from_main_frame = rest[0] == '1';
    const std::string_view key = rest.substr(2);
    if (key.size() > MaxPageKeyBytes) return std::unexpected(answerable);
    request.key = std::string(key);
    return request;
}

std::string page_reply_json(std::uint64_t id, const PageAnswer& answer)
{
    std::string json = R"({"id":)" + number_text(id) + R"(,"ok":)";
    if (answer) return json + R"(true,"value":)" + json_value(*answer) + "}";
    return json + R"(false,"error":)" + json_text(answer.error()) + "}";
}

}  // namespace shell::windows
