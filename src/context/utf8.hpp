#pragma once
// UTF-8 as Unicode defines it: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
// Every layer and the launcher share this one decoder, so they agree on what counts as valid.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace context::utf8 {

inline constexpr char32_t ReplacementCharacter = U'\uFFFD';

// What starts at one position of a text.
struct Sequence {
    char32_t code = 0;       // the code point; meaningless when not well formed
    std::size_t length = 0;  // bytes taken: the whole sequence, or the maximal ill-formed subpart
    bool well_formed = false;
};

// The sequence starting at `at`, which must be inside `text`. An ill-formed one takes at least one
// byte, so a loop over a text always advances; replacing each with one U+FFFD is Unicode's
// recommended practice.
Sequence decode_at(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// Each maximal ill-formed subpart becomes U+FFFD; a valid text comes back unchanged. Never drops
// or adds an ASCII byte, so splitting at one afterwards splits where the bytes did.
std::string replace_invalid(std::string_view text);

// The code points of a valid text; empty when the text is not valid.
std::optional<std::u32string> decode(std::string_view text);

// Encodes `code`; a surrogate or anything above U+10FFFF goes in as U+FFFD.
void append(std::string& out, char32_t code);

}  // namespace context::utf8
