#include "shell/windows/run_registration.hpp"

#include <algorithm>

#include "context/utf8.hpp"

namespace shell::windows {
namespace {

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
    const auto codes = context::utf8::decode(command_line);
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
            context::utf8::append(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return fail("the start-at-login command is not valid UTF-16", ErrorNoUnicodeTranslation);
        } else {
            context::utf8::append(text, unit);
        }
    }
    return text;
}

}  // namespace shell::windows
