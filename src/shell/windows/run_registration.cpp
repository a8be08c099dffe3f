#include "shell/windows/run_registration.hpp"

#include <algorithm>
#include <optional>

namespace shell {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u32string> decode_utf8(std::string_view text)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t code;
        char32_t minimum;
        if (lead < 0x80) {
            length = 1, code = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        out.push_back(code);
        i += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_unit(std::vector<std::uint8_t>& out, char16_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::string run_command_line(std::string_view program_path, std::span<const std::string> arguments)
{
    std::string line = "\"";
    line += program_path;
    line += "\" ";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    return line;
}

Result<std::vector<std::uint8_t>> command_value_data(std::string_view command_line)
{
    const auto codes = decode_utf8(command_line);
    if (!codes) return fail("the command line is not valid UTF-8", ErrorNoUnicodeTranslation);

    std::vector<std::uint8_t> data;
    data.reserve((codes->size() + 1) * 2);
    for (char32_t code : *codes) {
        if (code < 0x10000) {
            append_unit(data, static_cast<char16_t>(code));
        } else {
            code -= 0x10000;
            append_unit(data, static_cast<char16_t>(0xD800 + (code >> 10)));
            append_unit(data, static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    append_unit(data, u'\0');  // the stored size includes the terminator
    return data;
}

bool is_approved(std::span<const std::uint8_t> data)
{
    if (data.size() < 8) return true;
    const auto tail = data.last(8);
    return std::all_of(tail.begin(), tail.end(), [](std::uint8_t byte) { return byte == 0; });
}

Result<std::string> read_command_value(std::uint32_t type, std::span<const std::uint8_t> data)
{
    if (type != RegSz && type != RegExpandSz)
        return fail("the start-at-login command is not a string value", ErrorInvalidData);

    // Whole UTF-16 units only: the registry reports strings by bytes, and an odd last byte
    // is no part of any character.
    std::vector<char16_t> units(data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    while (!units.empty() && units.back() == u'\0') units.pop_back();

    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return fail("the start-at-login command is not valid UTF-16", ErrorNoUnicodeTranslation);
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace shell
