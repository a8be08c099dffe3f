#include "shell/linux/desktop_entry.hpp"

#include <algorithm>

namespace shell::desktop_entry {
namespace {

constexpr std::string_view MainGroup = "Desktop Entry";
// Characters that make an Exec argument need double quotes.
constexpr std::string_view ReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// Characters that take a backslash inside double quotes.
constexpr std::string_view EscapedInQuotes = "\"`$\\";

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_front(std::string_view s)
{
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_back(std::string_view s)
{
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// "[name]" with only blanks after it; the name holds no brackets and no control characters.
std::optional<std::string_view> group_header(std::string_view line)
{
    if (line.empty() || line.front() != '[') return std::nullopt;
    auto close = line.find(']');
    if (close == std::string_view::npos || !trim_front(line.substr(close + 1)).empty()) return std::nullopt;
    return line.substr(1, close - 1);
}

bool valid_group_name(std::string_view name)
{
    return !name.empty() && std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == '['; });
}

// Plain keys; a localised key is the plain key with one "[locale]" suffix.
enum class KeyKind { Plain, Localised, Invalid };
KeyKind key_kind(std::string_view key)
{
    auto open = key.find('[');
    auto close = key.find(']');
    if (open == std::string_view::npos && close == std::string_view::npos)
        return key.empty() ? KeyKind::Invalid : KeyKind::Plain;
    if (open != std::string_view::npos && open > 0 && close == key.size() - 1 && close > open + 1 &&
        key.find('[', open + 1) == std::string_view::npos)
        return KeyKind::Localised;
    return KeyKind::Invalid;
}

}  // namespace

std::optional<std::vector<Group>> parse(std::string_view text)
{
    std::vector<Group> groups;
    Group* current = nullptr;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_front(line);
        if (line.empty() || line.front() == '#') continue;

        if (auto name = group_header(line)) {
            if (!valid_group_name(*name)) return std::nullopt;
            auto it = std::ranges::find(groups, *name, &Group::name);
            current = it != groups.end() ? &*it : &groups.emplace_back(Group{std::string(*name), {}});
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos || !current) return std::nullopt;
        auto key = trim_back(line.substr(0, equals));
        switch (key_kind(key)) {
        case KeyKind::Invalid:
            return std::nullopt;
        case KeyKind::Localised:
            continue;
        case KeyKind::Plain:
            current->keys.insert_or_assign(std::string(key), std::string(trim_front(line.substr(equals + 1))));
        }
    }
    return groups;
}

std::optional<std::string> unescape_value(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

std::string escape_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (char c = value[i]) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        // A reader drops blanks after '=', so leading ones must be written escaped.
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<bool> parse_boolean(std::string_view raw)
{
    raw = trim_back(raw);
    if (raw == "true" || raw == "1") return true;
    if (raw == "false" || raw == "0") return false;
    return std::nullopt;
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
    // Quotes first, then the field codes of each argument, as launchers do.
    std::vector<std::string> arguments;
    std::size_t i = 0;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (true) {
        while (i < exec.size() && separator(exec[i])) ++i;
        if (i == exec.size()) break;
        std::string arg;
        while (i < exec.size() && !separator(exec[i])) {
            char c = exec[i++];
            if (c == '"') {
                while (true) {
                    if (i == exec.size()) return std::nullopt;
                    char q = exec[i++];
                    if (q == '"') break;
                    if (q == '\\' && i < exec.size() && EscapedInQuotes.find(exec[i]) != std::string_view::npos)
                        q = exec[i++];
                    arg += q;
                }
            } else if (c == '\\' && i < exec.size()) {
                arg += exec[i++];
            } else {
                arg += c;
            }
        }
        std::string expanded;
        for (std::size_t k = 0; k < arg.size(); ++k) {
            expanded += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
        }
        arguments.push_back(std::move(expanded));
    }
    if (arguments.empty()) return std::nullopt;
    return arguments;
}

std::optional<Entry> read_entry(std::string_view text)
{
    auto groups = parse(text);
    if (!groups || groups->empty() || groups->front().name != MainGroup) return std::nullopt;
    Entry entry{std::move(groups->front()), {}};
    auto value = [&](std::string_view key) -> std::optional<std::string> {
        auto it = entry.group.keys.find(key);
        if (it == entry.group.keys.end()) return std::nullopt;
        return unescape_value(it->second);
    };
    auto type = value("Type");
    auto name = value("Name");
    auto exec = value("Exec");
    if (!type || *type != "Application" || !name || name->empty() || !exec) return std::nullopt;
    auto arguments = unquote_exec(*exec);
    if (!arguments) return std::nullopt;
    entry.exec = std::move(*arguments);
    return entry;
}

std::string write_entry(std::span<const std::pair<std::string, std::string>> keys)
{
    std::string out = "[Desktop Entry]\n";
    for (const auto& [key, value] : keys) out += key + "=" + escape_value(value) + "\n";
    return out;
}

}  // namespace shell::desktop_entry
