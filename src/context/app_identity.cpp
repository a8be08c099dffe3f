/*
 * Parses a three-part version text from left to right, one pointer moving over digits and dots,
 * and writes the result only when the whole text fits.
 */
#include "context/app_identity.hpp"

#include <charconv>

namespace context {

bool parse_version(std::string_view text, Version& out)
{
    unsigned parts[3];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        // No leading zeros, no sign: semantic-version numbers.
        if (p == end || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) return false;
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        // Catches a part without digits and one too large for unsigned.
        if (ec != std::errc{}) return false;
        p = next;
    }
    if (p != end) return false;
    out = {parts[0], parts[1], parts[2]};
    return true;
}

}  // namespace context
