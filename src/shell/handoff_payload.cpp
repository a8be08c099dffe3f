#include "shell/handoff_payload.hpp"

namespace shell {
namespace {

std::vector<std::string_view> split_keeping_empty(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto end = text.find(separator);
        fields.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return fields;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::string encode_handoff_payload(std::string_view working_directory, std::span<const std::string> arguments)
{
    std::string payload = to_valid_utf8(working_directory);
    for (const auto& argument : arguments) {
        payload.push_back('\0');
        payload.append(to_valid_utf8(argument));
    }
    return payload;
}

std::optional<Handoff> decode_handoff_message(std::uint32_t tag, std::string_view bytes)
{
    if (bytes.size() > MaxHandoffMessageSize) return std::nullopt;
    char separator = '\0';
    if (tag == BarSeparatedHandoffTag) {
        bytes = bytes.substr(0, bytes.find('\0'));
        separator = '|';
    } else if (tag != HandoffTag) {
        return std::nullopt;
    }
    // Replacing invalid sequences never consumes an ASCII byte, so splitting afterwards is safe.
    const auto text = to_valid_utf8(bytes);
    const auto fields = split_keeping_empty(text, separator);
    Handoff handoff{std::string(fields.front()), {}};
    for (auto it = fields.begin() + 1; it != fields.end(); ++it) handoff.arguments.emplace_back(*it);
    return handoff;
}

}  // namespace shell
