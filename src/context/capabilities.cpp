/*
 * Decides whether a page may send a command, using a table worked out while compiling. Permission
 * references are expanded against the catalogue into module and command pairs, their keys are
 * written into one character array, and two sorted tables, allowed and denied, point into it. At
 * run time check_access looks the key up in both tables by binary search and compares the window
 * label with the patterns of the grants. Since everything before that is a constant expression, a
 * throw in those steps stops the build instead of reaching a user.
 */
#include "context/capabilities.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "context/window_definition.hpp"

namespace context {
namespace {

// ---- Permission catalogue: an input of the build, never read at run time.
//
// Each command of a module has an allowing permission "allow-<command>" and a denying one
// "deny-<command>" (dashes for underscores); the module's set "default" holds all the allowing ones.
// Built-in modules are referenced as "core:<module>:<name>", the others as "<module>:<name>".

struct Module {
    std::string_view name;
    // Part of the lookup, not just a note: it must agree with whether the reference began with
    // "core:".
    bool built_in;
    std::span<const std::string_view> commands;
};

constexpr std::string_view AppCommands[] = {
    "bundle_type", "identifier", "name", "nest_version", "register_listener", "remove_listener",
    "supports_multiple_windows", "version",
};
constexpr std::string_view EventCommands[] = {
    "emit", "emit_to", "listen", "unlisten",
};
constexpr std::string_view ImageCommands[] = {
    "from_bytes", "from_path", "new", "rgba", "size",
};
constexpr std::string_view MenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
constexpr std::string_view PathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
constexpr std::string_view ResourcesCommands[] = {
    "close",
};
constexpr std::string_view TrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view WebviewCommands[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
// Queries only, plus the maximise toggle the shell's own drag-region script sends.
constexpr std::string_view WindowCommands[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
    "title",
};
// The start-at-login facility: in the catalogue, but the capability references none of it.
constexpr std::string_view AutostartCommands[] = {"enable", "disable", "is_enabled"};

// A module has to be listed here before a reference can name it; being listed grants nothing by
// itself.
constexpr Module Catalogue[] = {
    {"app", true, AppCommands},
    {"event", true, EventCommands},
    {"image", true, ImageCommands},
    {"menu", true, MenuCommands},
    {"path", true, PathCommands},
    {"resources", true, ResourcesCommands},
    {"tray", true, TrayCommands},
    {"webview", true, WebviewCommands},
    {"window", true, WindowCommands},
    {"autostart", false, AutostartCommands},
};

// The set "default" of the built-in module core itself.
constexpr std::string_view CoreDefaultSet[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

struct Capability {
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
    bool local_origin;
    std::span<const std::string_view> permissions;
};

constexpr std::string_view MainWindows[] = {MainWindowLabel};
constexpr std::string_view MainPermissions[] = {"core:default"};
// Adding a reference to MainPermissions widens what pages may send, and the expected table size
// further down has to follow.
constexpr Capability MainCapability{MainWindows, {}, true, MainPermissions};

// ---- Resolution, evaluated by the compiler: a bad reference fails the build.

struct Resolved {
    // Views into the catalogue's literals, which have static storage, so copies of this struct
    // stay valid.
    std::string_view module;
    std::string_view command;
    bool allow;
};

// A fixed array with a fill count, because the number of results is not known before expansion and
// a constexpr variable cannot keep heap memory.
struct Expansion {
    std::array<Resolved, 256> items{};
    std::size_t size = 0;

    constexpr void add(Resolved item)
    {
        // Raising the array size above is enough if the catalogue outgrows it; the final tables
        // are sized by the real count.
        if (size == items.size()) throw std::length_error("too many resolved permissions");
        items[size++] = item;
    }
};

constexpr bool names_permission(std::string_view name, std::string_view prefix, std::string_view command)
{
    // The prefix test comes first, so the subtraction cannot wrap. Comparing lengths keeps a
    // command from matching a longer one: "allow-set-icon" leaves 14 - 6 = 8 characters, which
    // fits set_icon but not set_icon_as_template.
    if (!name.starts_with(prefix) || name.size() - prefix.size() != command.size()) return false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        // The reference must be spelt with dashes; one written with the command's own underscores
        // does not match.
        const char expected = command[i] == '_' ? '-' : command[i];
        if (name[prefix.size() + i] != expected) return false;
    }
    return true;
}

constexpr const Module& find_module(std::string_view name, bool built_in)
{
    for (const Module& module : Catalogue)
        if (module.name == name && module.built_in == built_in) return module;
    throw std::invalid_argument("permission reference to an unknown module");
}

// Replaces a reference by the permissions it stands for, sets recursively.
constexpr void expand(std::string_view reference, Expansion& out)
{
    // "core:default" becomes "default" and expands each member of the core set. The member
    // "core:path:default" becomes "path:default", which splits at its colon into the module path
    // and the set default, so the recursion ends one level down.
    const bool built_in = reference.starts_with("core:");
    if (built_in) reference.remove_prefix(5);
    if (built_in && reference == "default") {
        for (std::string_view member : CoreDefaultSet) expand(member, out);
        return;
    }
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("malformed permission reference");
    const Module& module = find_module(reference.substr(0, colon), built_in);
    const std::string_view name = reference.substr(colon + 1);
    if (name == "default") {
        // The set holds allowing permissions only; a denial has to be referenced by its own name.
        for (std::string_view command : module.commands) out.add({module.name, command, true});
        return;
    }
    for (std::string_view command : module.commands) {
        if (names_permission(name, "allow-", command)) return out.add({module.name, command, true});
        if (names_permission(name, "deny-", command)) return out.add({module.name, command, false});
    }
    throw std::invalid_argument("permission reference to an unknown permission");
}

// Evaluated once; the key lengths, the characters and both tables walk this same list in the same
// order.
constexpr Expansion MainExpansion = [] {
    Expansion expansion;
    for (std::string_view reference : MainCapability.permissions) expand(reference, expansion);
    return expansion;
}();

constexpr std::string_view KeyPrefix = "plugin:";

// The 1 is for the bar between module and command: "plugin:path|basename" takes 7 + 4 + 1 + 8 = 20
// characters.
constexpr std::size_t key_length(const Resolved& item)
{
    return KeyPrefix.size() + item.module.size() + 1 + item.command.size();
}

// All keys, back to back, in expansion order.
constexpr std::size_t KeyCharsSize = [] {
    std::size_t size = 0;
    for (std::size_t i = 0; i < MainExpansion.size; ++i) size += key_length(MainExpansion.items[i]);
    return size;
}();

// The tables hold only views, so the joined keys need storage that lasts as long as the program.
// What is written per item must match key_length exactly, or every later key would be cut at the
// wrong place.
constexpr std::array<char, KeyCharsSize> KeyChars = [] {
    std::array<char, KeyCharsSize> chars{};
    auto out = chars.begin();
    for (std::size_t i = 0; i < MainExpansion.size; ++i) {
        const Resolved& item = MainExpansion.items[i];
        out = std::copy(KeyPrefix.begin(), KeyPrefix.end(), out);
        out = std::copy(item.module.begin(), item.module.end(), out);
        *out++ = '|';
        out = std::copy(item.command.begin(), item.command.end(), out);
    }
    return chars;
}();

// One capability, so one grant per key: its windows, browser views and origin kind.
constexpr Grant MainGrants[] = {{MainCapability.windows, MainCapability.webviews, MainCapability.local_origin}};

// Gives the array size for resolve_table, which must be a constant before the table itself can be
// built.
constexpr std::size_t count_resolved(bool allow)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < MainExpansion.size; ++i) count += MainExpansion.items[i].allow == allow;
    return count;
}

// Collects the items of one kind, allowed or denied, and cuts their keys out of KeyChars.
template <bool Allow>
constexpr std::array<CommandGrants, count_resolved(Allow)> resolve_table()
{
    std::array<CommandGrants, count_resolved(Allow)> table{};
    std::size_t offset = 0;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < MainExpansion.size; ++i) {
        const Resolved& item = MainExpansion.items[i];
        const std::size_t length = key_length(item);
        if (item.allow == Allow) table[filled++] = {std::string_view(KeyChars.data() + offset, length), MainGrants};
        // Moves on for items of the other kind too, as their keys also occupy KeyChars. The first
        // key covers 0 to 19, so the second starts at 20.
        offset += length;
    }
    // find_key searches by halves and relies on this order.
    std::sort(table.begin(), table.end(), [](const CommandGrants& a, const CommandGrants& b) { return a.key < b.key; });
    // After sorting, equal keys are neighbours, so one pass finds a command that was referenced
    // twice, for example by a set and by its own name.
    for (std::size_t i = 1; i < table.size(); ++i)
        if (table[i - 1].key == table[i].key) throw std::logic_error("a command is granted twice");
    return table;
}

constexpr auto Allowed = resolve_table<true>();
constexpr auto Denied = resolve_table<false>();
// The sum of the nine core modules: 8 app, 4 event, 5 image, 22 menu, 8 path, 1 resources, 12
// tray, 4 webview and 28 window commands. A changed command list must be matched here, so access
// cannot grow unnoticed.
static_assert(Allowed.size() == 92);
static_assert(Denied.empty());

// ---- Run time: only the resolved table.

const CommandGrants* find_key(std::span<const CommandGrants> entries, std::string_view key)
{
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const CommandGrants& entry, std::string_view k) { return entry.key < k; });
    // lower_bound stops at the first key not less than the wanted one, which may be a different
    // key or the end.
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

// Every grant is of local kind: a page from anywhere else fits none of them.
bool fits(const CommandGrants* entry, std::string_view window_label, bool caller_is_local)
{
    // A null entry means the key is not in that table, which counts as no match for denials and
    // grants alike.
    if (!entry) return false;
    return std::any_of(entry->grants.begin(), entry->grants.end(), [&](const Grant& grant) {
        if (!grant.local_origin || !caller_is_local) return false;
        return std::any_of(grant.windows.begin(), grant.windows.end(),
                           [&](std::string_view pattern) { return glob_match(pattern, window_label); });
    });
}

// Length of the UTF-8 character starting at `at`, so that `?` takes a whole character.
std::size_t char_length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Cut to what is left, so a character broken off at the end of the text cannot push the
    // position past it. A stray continuation byte counts as one.
    return std::min(length, text.size() - at);
}

}  // namespace

// The extern declaration in the header gives this external linkage; constexpr alone would keep it
// local to this source.
constexpr AccessTable ResolvedAccessTable{Allowed, Denied};

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Greedy with one backtrack point: the last `*` seen takes one more character on a mismatch.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // A star first matches nothing: its place in pattern and text is noted, and matching
            // goes on behind it. A later star replaces the note.
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += char_length(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // With "ma*n" and "main", the star is noted at text position 2; "i" is not "n", so the
            // star takes it, and matching resumes at position 3, where "n" fits. The noted
            // position grows with each retry, so the loop ends.
            p = star + 1;
            star_text += char_length(text, star_text);
            t = star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up; a pattern with anything but stars left over does not match, and an
    // empty pattern fits only an empty text.
    return p == pattern.size();
}

std::expected<void, std::string> check_access(const AccessTable& table, std::string_view command_key,
                                              std::string_view window_label, bool caller_is_local)
{
    // A fitting denial wins over any grant, and a key found in neither table is refused, so an
    // unknown command never passes.
    if (!fits(find_key(table.denied, command_key), window_label, caller_is_local) &&
        fits(find_key(table.allowed, command_key), window_label, caller_is_local))
        return {};
    return std::unexpected("Command " + std::string(command_key) + " not allowed by ACL");
}

std::expected<void, std::string> check_access(std::string_view command_key, std::string_view window_label,
                                              bool caller_is_local)
{
    return check_access(ResolvedAccessTable, command_key, window_label, caller_is_local);
}

}  // namespace context
