#include "shell/windows/encodings/run_registration.hpp"

#include <algorithm>

#include "context/utf8.hpp"
#include "shell/windows/encodings/utf16.hpp"

namespace shell::windows {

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
    if (!context::utf8::is_valid(command_line))
        return fail("the command line is not valid UTF-8", ErrorNoUnicodeTranslation);

    std::u16string units = to_utf16(command_line);
    units.push_back(u'\0');  // the stored size includes the terminator
    std::vector<std::uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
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

    auto text = to_utf8_strict(std::u16string_view(units.data(), units.size()));
    if (!text) return fail("the start-at-login command is not valid UTF-16", ErrorNoUnicodeTranslation);
    return *text;
}

}  // namespace shell::windows
