#include "shell/handoff_payload.hpp"

namespace shell {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 with `bad` set to the length of
// the maximal subpart to replace by one U+FFFD (Unicode's recommended practice).
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& bad)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t trailing = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trailing byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) trailing = 1;
    else if (lead == 0xE0) trailing = 2, low = 0xA0;  // no overlong forms
    else if (lead == 0xED) trailing = 2, high = 0x9F;  // no encoded surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) trailing = 2;
    else if (lead == 0xF0) trailing = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) trailing = 3;
    else if (lead == 0xF4) trailing = 3, high = 0x8F;  // nothing above U+10FFFF
    else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (at + i >= s.size()) {
            bad = i;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(s[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            bad = i;
            return 0;
        }
    }
    return trailing + 1;
}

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

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t bad = 0;
        if (const auto length = sequence_length(bytes, at, bad)) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out.append(ReplacementCharacter);
            at += bad;
        }
    }
    return out;
}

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
