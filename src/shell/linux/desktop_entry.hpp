#pragma once
// Desktop Entry files (freedesktop.org), read and written through GLib's key files. What is our
// own is the quoting of Exec command lines, which GLib only reads. Pure text; no file access.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::linux_shell::desktop_entry {

// An entry that starts a program: its first group is [Desktop Entry], with Type=Application, a
// non-empty Name and an Exec of at least one argument.
struct Entry {
    std::string name;
    std::vector<std::string> exec;  // as unquote_exec reads it
    // As the session reads an autostart entry: Hidden says true, or X-GNOME-Autostart-enabled is
    // there and says anything but true.
    bool switched_off = false;
    // Where and whether the session starts it at all: the desktops named in OnlyShowIn (empty:
    // any) and NotShowIn, and the TryExec program that must be there (empty: none).
    std::vector<std::string> only_show_in, not_show_in;
    std::string try_exec;
};
// Empty for any other text: malformed, cut off, another type, a value that is not UTF-8.
std::optional<Entry> read_entry(std::string_view text);

// Whether the session of these desktops ($XDG_CURRENT_DESKTOP, in order) shows the entry: none of
// them in NotShowIn, and one in OnlyShowIn when that is given. TryExec is the caller's, on files.
bool shown_in(const Entry& entry, std::span<const std::string> current_desktops);

// A file with one [Desktop Entry] group holding the keys in this order, values escaped.
std::string write_entry(std::span<const std::pair<std::string, std::string>> keys);

// An Exec value (before the key-file escapes) from an argument list: the first argument, the
// program, always in double quotes, the others only when they hold a reserved character; '%'
// doubled.
std::string quote_exec(std::span<const std::string> arguments);
// The argument list of an Exec value, as GLib's launcher splits it: shell quoting removed, then
// "%%" read as '%' and other field codes left as they are. Empty when a quote is not closed or
// there is no argument.
std::optional<std::vector<std::string>> unquote_exec(std::string_view exec);

}  // namespace shell::linux_shell::desktop_entry
