// Fuzz target: the desktop-entry reader and writer. The first byte picks what the rest is:
//   0  a whole file: parse it, read it as an entry, and check that what was read writes back
//      to a file that reads the same
//   1  a value: escaping then unescaping gives it back, also through a written file
//   2  an argument list separated by NUL: quoting then unquoting gives it back, also through a
//      written file
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/linux/desktop_entry.hpp"

namespace de = shell::desktop_entry;

namespace {

// Lines end in CRLF so that a raw value ending in '\r' keeps it: the reader drops one '\r'.
std::string write_groups(const std::vector<de::Group>& groups)
{
    std::string text;
    for (const auto& group : groups) {
        text += "[" + group.name + "]\r\n";
        for (const auto& [key, value] : group.keys) text += key + "=" + value + "\r\n";
    }
    return text;
}

bool same_groups(const std::vector<de::Group>& a, const std::vector<de::Group>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].keys != b[i].keys) return false;
    return true;
}

void whole_file(std::string_view text)
{
    (void)de::parse_boolean(text);
    (void)de::unescape_value(text);
    const auto groups = de::parse(text);
    const auto entry = de::read_entry(text);
    if (entry) {
        FUZZ_CHECK(groups && !groups->empty());
        FUZZ_CHECK(entry->group.name == "Desktop Entry" && !entry->exec.empty());
        FUZZ_CHECK(de::unescape_value(entry->group.keys.at("Type")) == "Application");
        FUZZ_CHECK(de::unquote_exec(de::quote_exec(entry->exec)) == entry->exec);
    }
    if (!groups) return;
    for (const auto& group : *groups) {
        FUZZ_CHECK(!group.name.empty());
        for (const auto& [key, value] : group.keys) {
            FUZZ_CHECK(!key.empty() && key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
            FUZZ_CHECK(value.find('\n') == std::string::npos);
        }
        for (const auto& other : *groups) FUZZ_CHECK(&other == &group || other.name != group.name);
    }
    const auto again = de::parse(write_groups(*groups));
    FUZZ_CHECK(again && same_groups(*again, *groups));
}

void value(std::string_view raw)
{
    const std::string value(raw);
    const std::string escaped = de::escape_value(value);
    FUZZ_CHECK(escaped.find_first_of("\n\r\t") == std::string::npos);
    FUZZ_CHECK(de::unescape_value(escaped) == value);
    if (value.empty()) return;
    const std::vector<std::pair<std::string, std::string>> keys{
        {"Type", "Application"}, {"Name", value}, {"Exec", "\"/usr/bin/true\""}};
    const auto entry = de::read_entry(de::write_entry(keys));
    FUZZ_CHECK(entry && de::unescape_value(entry->group.keys.at("Name")) == value);
}

void argument_list(std::string_view raw)
{
    std::vector<std::string> arguments;
    for (;;) {
        const auto end = raw.find('\0');
        arguments.emplace_back(raw.substr(0, end));
        if (end == std::string_view::npos) break;
        raw.remove_prefix(end + 1);
    }
    const std::string exec = de::quote_exec(arguments);
    FUZZ_CHECK(de::unquote_exec(exec) == arguments);
    const std::vector<std::pair<std::string, std::string>> keys{
        {"Type", "Application"}, {"Name", "Radio Zelmora"}, {"Exec", exec}};
    const auto entry = de::read_entry(de::write_entry(keys));
    FUZZ_CHECK(entry && entry->exec == arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: whole_file(rest); break;
    case 1: value(rest); break;
    default: argument_list(rest); break;
    }
    return 0;
}
