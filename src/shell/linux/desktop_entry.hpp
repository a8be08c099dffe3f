#pragma once
// Desktop Entry files (freedesktop.org): reading groups and keys, the string escapes of values,
// and the quoting of Exec command lines. Pure text; no file access.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::desktop_entry {

struct Group {
    std::string name;
    std::map<std::string, std::string, std::less<>> keys;  // raw values, escapes still in place
};

// Groups in the order they first appear. Comments, blank lines and localised keys (Name[fa]) are
// skipped; a repeated group continues the first one and a repeated key replaces the earlier value,
// as GLib reads them. Empty when a line is neither a comment, a group header nor a key=value pair.
std::optional<std::vector<Group>> parse(std::string_view text);

// The string escapes \s \n \t \r \\; empty on any other escape or a trailing backslash.
std::optional<std::string> unescape_value(std::string_view raw);
std::string escape_value(std::string_view value);

// "true"/"1" or "false"/"0"; empty on anything else.
std::optional<bool> parse_boolean(std::string_view raw);

// An Exec value (escapes already undone) from an argument list: the first argument, the program,
// always in double quotes, the others only when they hold a reserved character; '%' doubled.
std::string quote_exec(std::span<const std::string> arguments);
// The argument list of an Exec value: quotes and their escapes removed, "%%" read as '%', other
// field codes left as they are. Empty when a quote is not closed or there is no argument.
std::optional<std::vector<std::string>> unquote_exec(std::string_view exec);

// The [Desktop Entry] group of a well-formed entry that starts a program: it is the first group
// and has Type=Application, a Name and an Exec with at least one argument. Empty otherwise.
struct Entry {
    Group group;
    std::vector<std::string> exec;
};
std::optional<Entry> read_entry(std::string_view text);

// A file with one [Desktop Entry] group holding the keys in this order, values escaped.
std::string write_entry(std::span<const std::pair<std::string, std::string>> keys);

}  // namespace shell::desktop_entry
