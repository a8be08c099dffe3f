#pragma once
// UTF-16, the Windows API's text, to and from the UTF-8 that the rest of the program speaks. Plain
// code over char16_t, so the Linux unit tests check it too; the Windows backend hands the same
// units to the "W" functions, whose wchar_t is 16 bits wide there.
#include <optional>
#include <string>
#include <string_view>

namespace shell::windows {

// Each ill-formed UTF-8 sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view utf8);

// Each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view utf16);

// Empty when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::u16string_view utf16);

}  // namespace shell::windows
