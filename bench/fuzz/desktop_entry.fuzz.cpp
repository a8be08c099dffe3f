// Fuzz target: the desktop-entry reader and writer. The first byte picks what the rest is:
//   0  a whole file: read it as an entry, and check that what was read writes back to a file
//      that reads the same
//   1  a value: written as the Name, it stays on its line and reads back the same (when UTF-8)
//   2  an argument list separated by NUL: quoting then unquoting gives it back, also through a
//      written file (when UTF-8)
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/linux/desktop_entry.hpp"

namespace de = shell::linux_shell::desktop_entry;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

void whole_file(std::string_view text)
{
    const auto entry = de::read_entry(text);
    if (!entry) return;
    FUZZ_CHECK(!entry->name.empty() && fuzz::is_valid_utf8(entry->name));
    FUZZ_CHECK(!entry->exec.empty());
    const std::string exec = de::quote_exec(entry->exec);
    FUZZ_CHECK(de::unquote_exec(exec) == entry->exec);

    Keys keys{{"Type", "Application"}, {"Name", entry->name}, {"Exec", exec}};
    if (entry->switched_off) keys.emplace_back("Hidden", "true");
    const auto again = de::read_entry(de::write_entry(keys));
    FUZZ_CHECK(again && again->name == entry->name && again->exec == entry->exec &&
               again->switched_off == entry->switched_off);
}

void value(std::string_view raw)
{
    if (raw.find('\0') != std::string_view::npos) return;  // no C string holds it
    const std::string value(raw);
    const std::string text = de::write_entry(Keys{{"Type", "Application"}, {"Name", value}, {"Exec", "r"}});
    FUZZ_CHECK(std::ranges::count(text, '\n') == 4 && text.find('\r') == std::string::npos);
    const auto entry = de::read_entry(text);
    if (value.empty() || !fuzz::is_valid_utf8(value))
        FUZZ_CHECK(!entry);
    else if (value.front() != '\f')  // GLib's reader drops a leading form feed its writer leaves bare
        FUZZ_CHECK(entry && entry->name == value);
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
    const auto entry = de::read_entry(de::write_entry(Keys{{"Type", "Application"}, {"Name", "R"}, {"Exec", exec}}));
    if (fuzz::is_valid_utf8(exec))
        FUZZ_CHECK(entry && entry->exec == arguments && !entry->switched_off);
    else
        FUZZ_CHECK(!entry);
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
