#include "shell/linux/desktop_entry.hpp"

#include <algorithm>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell::desktop_entry {
namespace {

constexpr const char* MainGroup = "Desktop Entry";
// Characters that make an Exec argument need double quotes.
constexpr std::string_view ReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// Characters that take a backslash inside double quotes.
constexpr std::string_view EscapedInQuotes = "\"`$\\";

// A string key with its escapes undone; empty when missing, badly escaped or not UTF-8.
std::optional<std::string> string_value(GKeyFile* file, const char* key)
{
    // GLib (2.74) logs a warning of its own on a bad escape before a final backslash; a value
    // ending in a lone backslash is refused here, before it gets that far.
    GCharPtr raw(g_key_file_get_value(file, MainGroup, key, nullptr));
    if (!raw) return std::nullopt;
    const std::string_view text(raw.get());
    const auto trailing = std::find_if(text.rbegin(), text.rend(), [](char c) { return c != '\\'; }) - text.rbegin();
    if (trailing % 2 == 1) return std::nullopt;
    // A bad escape gives a value too, with the error beside it.
    GErrorPtr error;
    GCharPtr value(g_key_file_get_string(file, MainGroup, key, &error.reset()));
    if (error || !value) return std::nullopt;
    return std::string(value.get());
}

// GLib reads a missing key, and one that is neither true/false nor 1/0, as false.
bool says_true(GKeyFile* file, const char* key)
{
    return g_key_file_get_boolean(file, MainGroup, key, nullptr);
}

// A list key, each element with its escapes undone; empty when missing or not readable.
std::vector<std::string> list_value(GKeyFile* file, const char* key)
{
    gsize length = 0;
    GStrvPtr values(g_key_file_get_string_list(file, MainGroup, key, &length, nullptr));
    if (!values) return {};
    return {values.get(), values.get() + length};
}

}  // namespace

std::optional<Entry> read_entry(std::string_view text)
{
    GKeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    GCharPtr first(g_key_file_get_start_group(file.get()));
    if (!first || std::string_view(first.get()) != MainGroup) return std::nullopt;

    auto type = string_value(file.get(), "Type");
    auto name = string_value(file.get(), "Name");
    auto exec = string_value(file.get(), "Exec");
    if (type != "Application" || !name || name->empty() || !exec) return std::nullopt;
    auto arguments = unquote_exec(*exec);
    if (!arguments) return std::nullopt;

    const bool gnome_off = g_key_file_has_key(file.get(), MainGroup, "X-GNOME-Autostart-enabled", nullptr) &&
                           !says_true(file.get(), "X-GNOME-Autostart-enabled");
    return Entry{std::move(*name),
                 std::move(*arguments),
                 says_true(file.get(), "Hidden") || gnome_off,
                 list_value(file.get(), "OnlyShowIn"),
                 list_value(file.get(), "NotShowIn"),
                 string_value(file.get(), "TryExec").value_or("")};
}

bool shown_in(const Entry& entry, std::span<const std::string> current_desktops)
{
    const auto named_in = [&](const std::vector<std::string>& list) {
        return std::ranges::any_of(current_desktops,
                                   [&](const std::string& d) { return std::ranges::count(list, d) > 0; });
    };
    if (named_in(entry.not_show_in)) return false;
    return entry.only_show_in.empty() || named_in(entry.only_show_in);
}

std::string write_entry(std::span<const std::pair<std::string, std::string>> keys)
{
    GKeyFilePtr file(g_key_file_new());
    for (const auto& [key, value] : keys) g_key_file_set_string(file.get(), MainGroup, key.c_str(), value.c_str());
    gsize length = 0;
    GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
    return std::string(text.get(), length);
}

std::string quote_exec(std::span<const std::string> arguments)
{
    std::string out;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string& arg = arguments[n];
        bool quoted = n == 0 || arg.empty() || arg.find_first_of(ReservedInExec) != std::string::npos;
        if (n > 0) out += ' ';
        if (quoted) out += '"';
        for (char c : arg) {
            if (c == '%')
                out += "%%";  // otherwise read as a field code
            else if (quoted && EscapedInQuotes.find(c) != std::string_view::npos)
                out += '\\', out += c;
            else
                out += c;
        }
        if (quoted) out += '"';
    }
    return out;
}

std::optional<std::vector<std::string>> unquote_exec(std::string_view exec)
{
    const std::string line(exec);
    if (line.find('\0') != std::string::npos) return std::nullopt;  // no key-file value holds one
    // Quotes first, then the field codes of each argument; GLib's shell parser fails on an empty
    // line, so a success has at least one argument.
    GStrvPtr argv;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &argv.reset(), nullptr)) return std::nullopt;
    std::vector<std::string> arguments;
    for (gchar** arg = argv.get(); *arg; ++arg) {
        std::string& expanded = arguments.emplace_back();
        for (const char* c = *arg; *c; ++c) {
            expanded += *c;
            if (c[0] == '%' && c[1] == '%') ++c;
        }
    }
    return arguments;
}

}  // namespace shell::linux_shell::desktop_entry
