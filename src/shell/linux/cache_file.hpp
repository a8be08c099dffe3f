#pragma once
// Files the program keeps for others to read (the desktop's media controls read the player's
// picture from a path), in the user's cache folder under the application identifier.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::linux_shell {

// Writes `bytes` to <cache>/<identifier>/<folder>/<name> unless the file already holds exactly
// them; the write replaces the file at once, so no reader sees half of it. Answers with the path.
Result<std::string> keep_cache_file(std::string_view identifier, std::string_view folder, std::string_view name,
                                    std::span<const std::uint8_t> bytes);

}  // namespace shell::linux_shell
