#pragma once
// UTF-8 to the wide strings of the "W" functions and back, through the one UTF-16 codec.
#include <string>
#include <string_view>

#include "shell/windows/encodings/utf16.hpp"

namespace shell::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wide characters are UTF-16 units");

// Each ill-formed UTF-8 sequence becomes U+FFFD.
inline std::wstring widen(std::string_view utf8)
{
    const std::u16string units = to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

// Each unpaired surrogate becomes U+FFFD.
inline std::string narrow(std::wstring_view wide)
{
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace shell::windows
