#pragma once
// The web content compiled into the program, one Brotli stream per file, and the lookup that
// decompresses an entry on demand.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct AssetEntry {
    std::string_view key;  // "/index.html": path in the content folder, leading "/"
    std::span<const std::uint8_t> data;  // compressed
};

struct AssetBundle {
    std::span<const AssetEntry> entries;
};

// The program's bundle, generated at build time from ui/.
extern const AssetBundle Bundle;

// An absent key is an empty optional; a stored stream that does not decompress is an error, so
// that the local origin can tell "not here, try the next key" from "broken build".
using AssetLookup = std::expected<std::optional<std::vector<std::uint8_t>>, std::string>;

// Decompresses the entry for the exact key into a fresh buffer; nothing is cached.
AssetLookup get_asset(const AssetBundle& bundle, std::string_view key);

}  // namespace context
