#include "shell/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace de = shell::linux_shell::desktop_entry;

namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntryReader, TableOfFiles)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<Args> exec;  // empty: not a usable entry
    } cases[] = {
        {"minimal", "[Desktop Entry]\nType=Application\nName=R\nExec=/bin/r --hidden\n", Args{"/bin/r", "--hidden"}},
        {"comments, blanks, CRLF, blanks around =",
         "# made by hand\n\n  [Desktop Entry]  \r\n# note\r\nType = Application\r\n  Name=R\r\nExec= \"/bin/r\"\r\n",
         Args{"/bin/r"}},
        {"no final newline", "[Desktop Entry]\nType=Application\nName=R\nExec=r", Args{"r"}},
        {"localised keys are skipped", "[Desktop Entry]\nType=Application\nName[fa]=\u0631\nExec=r\n", std::nullopt},
        {"localised key beside the plain one",
         "[Desktop Entry]\nType=Application\nName=R\nName[fa_IR]=\u0631\nExec[fa]=x\nExec=r\n", Args{"r"}},
        {"repeated key: the last wins", "[Desktop Entry]\nType=Application\nName=R\nExec=a\nExec=b\n", Args{"b"}},
        {"repeated group continues the first",
         "[Desktop Entry]\nType=Application\n[Other]\nExec=x\n[Desktop Entry]\nName=R\nExec=r\n", Args{"r"}},
        {"another group first", "[Other]\nk=v\n[Desktop Entry]\nType=Application\nName=R\nExec=r\n", std::nullopt},
        {"key before any group", "Type=Application\n[Desktop Entry]\nName=R\nExec=r\n", std::nullopt},
        {"line that is no pair", "[Desktop Entry]\nType=Application\nName=R\nExec=r\ngarbage\n", std::nullopt},
        {"header with trailing text", "[Desktop Entry] x\nType=Application\nName=R\nExec=r\n", std::nullopt},
        {"unclosed header", "[Desktop Entry\nType=Application\nName=R\nExec=r\n", std::nullopt},
        {"empty group name", "[]\n", std::nullopt},
        {"empty key", "[Desktop Entry]\nType=Application\nName=R\nExec=r\n=v\n", std::nullopt},
        {"stray bracket in key", "[Desktop Entry]\nType=Application\nName=R\nExec=r\nk]=v\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=R\n", std::nullopt},
        {"empty Exec", "[Desktop Entry]\nType=Application\nName=R\nExec=\n", std::nullopt},
        {"blank Exec", "[Desktop Entry]\nType=Application\nName=R\nExec=\\s\n", std::nullopt},
        {"unclosed quote", "[Desktop Entry]\nType=Application\nName=R\nExec=\"/bin/r --hidden\n", std::nullopt},
        {"bad escape", "[Desktop Entry]\nType=Application\nName=R\nExec=/bin/\\q\n", std::nullopt},
        {"trailing backslash", "[Desktop Entry]\nType=Application\nName=R\nExec=/bin/r\\\n", std::nullopt},
        {"bad escape, then a trailing backslash", "[Desktop Entry]\nType=Application\nName=R\nExec=/\\q\\\n",
         std::nullopt},
        {"no Name", "[Desktop Entry]\nType=Application\nExec=r\n", std::nullopt},
        {"no Type", "[Desktop Entry]\nName=R\nExec=r\n", std::nullopt},
        {"a link", "[Desktop Entry]\nType=Link\nName=R\nExec=r\nURL=x\n", std::nullopt},
        {"field codes stay, %% is one %", "[Desktop Entry]\nType=Application\nName=R\nExec=r %U 100%%\n",
         Args{"r", "%U", "100%"}},
        // Exec read as GLib's launcher reads it, values as GLib's key files hold them.
        {"single quotes group a word", "[Desktop Entry]\nType=Application\nName=R\nExec=r 'a b'\n", Args{"r", "a b"}},
        {"Exec that is only a shell comment", "[Desktop Entry]\nType=Application\nName=R\nExec=#r\n", std::nullopt},
        {"Name that is not UTF-8", "[Desktop Entry]\nType=Application\nName=\xff\nExec=r\n", std::nullopt},
        {"quotes, escapes and joined pieces",
         "[Desktop Entry]\nType=Application\nName=R\nExec=\"/a b/\\\\\"q\\\\\" \\\\$x\"  x\"y z\"\\tw\n",
         Args{"/a b/\"q\" $x", "xy z", "w"}},
    };
    for (const auto& c : cases) {
        auto entry = de::read_entry(c.text);
        ASSERT_EQ(entry.has_value(), c.exec.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(entry->exec, *c.exec) << c.name;
        }
    }
}

// As the session decides: Hidden must say true, the GNOME switch, when there, anything but true.
TEST(DesktopEntryReader, SwitchedOff)
{
    const std::string head = "[Desktop Entry]\nType=Application\nName=R\nExec=r\n";
    struct Case {
        std::string keys;
        bool switched_off;
    } cases[] = {
        {"", false},
        {"Hidden= true \nComment=a\\sb \n", true},
        {"Hidden=true\n", true},
        {"Hidden=1\n", true},
        {"Hidden=false\n", false},
        {"Hidden=0\n", false},
        {"Hidden=True\n", false},
        {"Hidden=yes\n", false},
        {"Hidden=\n", false},
        {"X-GNOME-Autostart-enabled=true \n", false},
        {"X-GNOME-Autostart-enabled=1\n", false},
        {"X-GNOME-Autostart-enabled=false\n", true},
        {"X-GNOME-Autostart-enabled=0\n", true},
        {"X-GNOME-Autostart-enabled=True\n", true},
        {"X-GNOME-Autostart-enabled=yes\n", true},
        {"X-GNOME-Autostart-enabled=\n", true},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", false},
        {"Hidden=true\nX-GNOME-Autostart-enabled=true\n", true},
    };
    for (const auto& c : cases) {
        auto entry = de::read_entry(head + c.keys);
        ASSERT_TRUE(entry) << c.keys;
        EXPECT_EQ(entry->switched_off, c.switched_off) << c.keys;
    }
}

// Whatever a value holds, it is written on its own line and read back as it was.
TEST(DesktopEntryValues, EscapesRoundTripThroughAWholeEntry)
{
    for (std::string value :
         {" lead", "a b ", "a\\b", "tab\there", "\ttab", "two\nlines", "cr\rhere", "end\r", "\\s", "\u0631 \u00b7"}) {
        const std::vector<std::pair<std::string, std::string>> keys{
            {"Type", "Application"}, {"Name", value}, {"Exec", "r"}};
        const auto text = de::write_entry(keys);
        EXPECT_EQ(std::ranges::count(text, '\n'), 4) << value;
        EXPECT_EQ(text.find('\r'), std::string::npos) << value;
        auto entry = de::read_entry(text);
        ASSERT_TRUE(entry) << value;
        EXPECT_EQ(entry->name, value) << value;
    }
    const std::vector<std::pair<std::string, std::string>> unnamed{
        {"Type", "Application"}, {"Name", ""}, {"Exec", "r"}};
    EXPECT_FALSE(de::read_entry(de::write_entry(unnamed)));
}

TEST(DesktopEntryWriter, WritesTheKeysInOrderWithQuotedExec)
{
    const std::string path = R"(/opt/R Z/"x"$\%)";
    const std::vector<std::pair<std::string, std::string>> keys{
        {"Type", "Application"},
        {"Name", "Radio Zelmora"},
        {"Exec", de::quote_exec(Args{path, "--hidden"})},
        {"X-GNOME-Autostart-enabled", "true"},
    };
    EXPECT_EQ(de::write_entry(keys), "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Radio Zelmora\n"
                                     R"(Exec="/opt/R Z/\\"x\\"\\$\\\\%%" --hidden)"
                                     "\n"
                                     "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntryExec, QuotesOnlyWhereNeeded)
{
    EXPECT_EQ(de::quote_exec(Args{"/usr/bin/r", "--hidden"}), "\"/usr/bin/r\" --hidden");
    EXPECT_EQ(de::quote_exec(Args{"/r", "a b", "", "50%", "$x"}), "\"/r\" \"a b\" \"\" 50%% \"\\$x\"");
}

// Whatever the program's path holds, the entry starts that program with --hidden.
TEST(DesktopEntryExec, PathsRoundTripThroughAWholeEntry)
{
    for (std::string path :
         {"/usr/bin/RadioZelmora", "/opt/Radio Zelmora/RadioZelmora", R"(/a"b/c)", R"(/a\b/c)", R"(/a\\"b)",
          "/a$HOME/c", "/a`id`/c", "/100%/c", "/a%%b/%U", "/tab\there", "/new\nline", " /lead", "/trail ",
          "/a'b", "/a;b&c|d>e<f~g*h?i#j(k)l", "/\u0631\u0627\u062f\u06cc\u0648/\u00b7", "/ends\\"}) {
        const std::vector<std::pair<std::string, std::string>> keys{
            {"Type", "Application"}, {"Name", "Radio Zelmora"}, {"Exec", de::quote_exec(Args{path, "--hidden"})}};
        auto entry = de::read_entry(de::write_entry(keys));
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->exec, (Args{path, "--hidden"})) << path;
    }
}

}  // namespace
