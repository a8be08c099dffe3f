#pragma once
#include <string_view>

namespace context {

struct AppIdentity {
    std::string_view product_name;
    std::string_view main_executable_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view package_description;
    std::string_view package_author;
    std::string_view package_key;
};

inline constexpr AppIdentity Identity{
    .product_name = "Radio Zelmora",
    .main_executable_name = "RadioZelmora",
    .version = "1.0.1",
    .identifier = "com.radiozelmora.desktop",
    .package_name = "Radio Zelmora",
    .package_description = "Radio Zelmora",
    .package_author = "Zelmora Media LLC",
    .package_key = "radiozelmora",
};

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build part); empty on anything else.
bool parse_version(std::string_view text, Version& out);

}  // namespace context
