#pragma once
// Who the program is: its names and version. The package metadata (publisher, description) lives
// with the build that writes the installers and the Windows version resource.
#include <optional>
#include <string_view>

#include "context/version.hpp"

namespace context {

struct AppIdentity {
    std::string_view product_name;  // also names the start-at-login registration
    std::string_view version;
    std::string_view identifier;  // names the single-instance objects and the engine's profile
};

inline constexpr AppIdentity Identity{
    .product_name = "Radio Zelmora",
    .version = VersionText,
    .identifier = "com.radiozelmora.desktop",
};

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

// "MAJOR.MINOR.PATCH", semantic-version numbers without sign or leading zeros, no pre-release or
// build part; empty on anything else.
constexpr std::optional<Version> parse_version(std::string_view text)
{
    unsigned parts[3] = {};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t first = at;
        unsigned long long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + unsigned(text[at++] - '0');
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        if (at == first || (text[first] == '0' && at - first > 1)) return std::nullopt;
        parts[i] = unsigned(value);
    }
    if (at != text.size()) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

// The version is a constant of the build, so its parse is checked by the compiler.
static_assert(parse_version(Identity.version) == Version{VersionMajor, VersionMinor, VersionPatch});

}  // namespace context
