/*
 * Checks, repairs, decodes and encodes UTF-8. decode_at judges one sequence at a time; is_valid,
 * replace_invalid and decode walk a text by adding up the lengths it returns, so they agree on
 * where each sequence ends and which are ill-formed. append goes the other way, from code point to
 * bytes.
 */
#include "context/utf8.hpp"

namespace context::utf8 {
namespace {

// The bytes append produces for ReplacementCharacter; the two must stay in step.
constexpr std::string_view EncodedReplacement = "\xEF\xBF\xBD";

bool is_scalar_value(char32_t code)
{
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

Sequence decode_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};

    // Narrowing the first trailing byte's range is what rules out overlong forms, surrogates
    // and code points above U+10FFFF (Unicode's table of well-formed byte sequences).
    std::size_t trailing = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        trailing = 1;
    else if (lead == 0xE0)
        trailing = 2, low = 0xA0;
    else if (lead == 0xED)
        trailing = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        trailing = 2;
    else if (lead == 0xF0)
        trailing = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
        trailing = 3;
    else if (lead == 0xF4)
        trailing = 3, high = 0x8F;
    else
        return {ReplacementCharacter, 1, false};

    // The shift leaves 5, 4 or 3 payload bits: with two trailing bytes the mask is 0x0F, so E2
    // gives 2.
    char32_t code = lead & (0x7F >> (trailing + 1));  // the lead's payload bits
    for (std::size_t i = 1; i <= trailing; ++i) {
        // Up to here the bytes are a prefix of a well-formed sequence: that prefix is the
        // maximal ill-formed subpart.
        if (at + i >= text.size()) return {ReplacementCharacter, i, false};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        // The offending byte is not counted but left for the next call: E2 82 41 returns length 2,
        // so the "A" after it survives.
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return {ReplacementCharacter, i, false};
        // E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
        code = code << 6 | (byte & 0x3F);
    }
    return {code, trailing + 1, true};
}

bool is_valid(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = decode_at(text, at);
        if (!sequence.well_formed) return false;
        at += sequence.length;
    }
    return true;
}

std::string replace_invalid(std::string_view text)
{
    std::string out;
    // Only a starting size: a single bad byte grows to three.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = decode_at(text, at);
        out.append(sequence.well_formed ? text.substr(at, sequence.length) : EncodedReplacement);
        at += sequence.length;
    }
    return out;
}

std::optional<std::u32string> decode(std::string_view text)
{
    std::u32string codes;
    // Enough for any text, as each code point takes at least one byte.
    codes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = decode_at(text, at);
        if (!sequence.well_formed) return std::nullopt;
        codes.push_back(sequence.code);
        at += sequence.length;
    }
    return codes;
}

void append(std::string& out, char32_t code)
{
    // Done first, so the branches below see nothing above U+10FFFF and the four-byte lead never
    // exceeds F4.
    if (!is_scalar_value(code)) code = ReplacementCharacter;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace context::utf8
