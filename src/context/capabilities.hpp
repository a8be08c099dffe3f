#pragma once
// Which command requests pages may send to the host: the access table resolved from the main
// capability when the program is built, and the check the shell makes before a command runs.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace context {

struct Grant {
    std::span<const std::string_view> windows;   // glob patterns over window labels
    std::span<const std::string_view> webviews;  // browser-view labels
    bool local_origin;  // fits only pages served from the local content origin
    // No permission in the catalogue has a scope, so grants carry none.
};

struct CommandGrants {
    std::string_view key;  // "plugin:<module>|<command>"
    std::span<const Grant> grants;
};

struct AccessTable {
    std::span<const CommandGrants> allowed;  // sorted by key
    std::span<const CommandGrants> denied;   // sorted by key
};

// The program's table: the core default set for the local pages of the main window.
extern const AccessTable ResolvedAccessTable;

// `*` any run of characters, `?` any one character, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Allowed when no denial matches and one of the key's grants does; otherwise the refusal text.
std::expected<void, std::string> check_access(const AccessTable& table, std::string_view command_key,
                                              std::string_view window_label, bool caller_is_local);

std::expected<void, std::string> check_access(std::string_view command_key, std::string_view window_label,
                                              bool caller_is_local);

}  // namespace context
