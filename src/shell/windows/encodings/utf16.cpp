#include "shell/windows/encodings/utf16.hpp"

#include "context/utf8.hpp"

namespace shell::windows {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Walks the units once; `on_unpaired` decides what an unpaired surrogate does to the text.
template <class OnUnpaired>
bool convert(std::u16string_view utf16, std::string& out, OnUnpaired on_unpaired)
{
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            context::utf8::append(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (!on_unpaired(out)) return false;
        } else {
            context::utf8::append(out, unit);
        }
    }
    return true;
}

}  // namespace

std::u16string to_utf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto sequence = context::utf8::decode_at(utf8, at);
        at += sequence.length;
        char32_t code = sequence.well_formed ? sequence.code : context::utf8::ReplacementCharacter;
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    return out;
}

std::string to_utf8(std::u16string_view utf16)
{
    std::string out;
    convert(utf16, out, [](std::string& text) {
        context::utf8::append(text, context::utf8::ReplacementCharacter);
        return true;
    });
    return out;
}

std::optional<std::string> to_utf8_strict(std::u16string_view utf16)
{
    std::string out;
    if (!convert(utf16, out, [](std::string&) { return false; })) return std::nullopt;
    return out;
}

}  // namespace shell::windows
