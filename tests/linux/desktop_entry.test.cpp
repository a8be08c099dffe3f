#include "shell/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace de = shell::desktop_entry;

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
        {"no Name", "[Desktop Entry]\nType=Application\nExec=r\n", std::nullopt},
        {"no Type", "[Desktop Entry]\nName=R\nExec=r\n", std::nullopt},
        {"a link", "[Desktop Entry]\nType=Link\nName=R\nExec=r\nURL=x\n", std::nullopt},
        {"field codes stay, %% is one %", "[Desktop Entry]\nType=Application\nName=R\nExec=r %U 100%%\n",
         Args{"r", "%U", "100%"}},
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

TEST(DesktopEntryReader, KeepsRawValuesOfTheGroup)
{
    auto entry = de::read_entry("[Desktop Entry]\nType=Application\nName=R\nExec=r\nHidden= true \nComment=a\\sb \n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->group.keys.at("Hidden"), "true ");
    EXPECT_EQ(entry->group.keys.at("Comment"), "a\\sb ");
    EXPECT_EQ(de::parse_boolean(entry->group.keys.at("Hidden")), true);
    EXPECT_EQ(de::unescape_value(entry->group.keys.at("Comment")), "a b ");
}

TEST(DesktopEntryValues, BooleansAndEscapes)
{
    EXPECT_EQ(de::parse_boolean("true"), true);
    EXPECT_EQ(de::parse_boolean("1"), true);
    EXPECT_EQ(de::parse_boolean("false"), false);
    EXPECT_EQ(de::parse_boolean("0"), false);
    EXPECT_EQ(de::parse_boolean("True"), std::nullopt);
    EXPECT_EQ(de::parse_boolean("yes"), std::nullopt);
    EXPECT_EQ(de::parse_boolean(""), std::nullopt);

    for (std::string value : {"", " lead", "a\\b", "tab\there", "two\nlines", "cr\rhere", "\\s", "\u0631 \u00b7"}) {
        auto escaped = de::escape_value(value);
        EXPECT_EQ(escaped.find_first_of("\n\t\r"), std::string::npos) << value;
        EXPECT_FALSE(!escaped.empty() && escaped.front() == ' ') << value;
        EXPECT_EQ(de::unescape_value(escaped), value) << value;
    }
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
