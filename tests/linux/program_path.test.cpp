// The program's own path as the autostart entry and the launcher take it, read in a copy of this
// test program whose file is then kept, replaced (as a package upgrade does) or removed.
#include "shell/posix/program_path.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/linux/glib_handle.hpp"

namespace fs = std::filesystem;
namespace ls = shell::linux_shell;

namespace {

constexpr char SelfVariable[] = "ZELMORA_PROGRAM_PATH_SELF";
constexpr char ThenVariable[] = "ZELMORA_PROGRAM_PATH_THEN";  // "keep", "remove", or a file to rename over it

// In the copy, before any test: change its own file as told, print what program_path() finds
// (the path, or "error: " and the message) and end.
const bool ran_as_copy = [] {
    const char* self = std::getenv(SelfVariable);
    const char* then = std::getenv(ThenVariable);
    if (!self || !then) return false;
    const std::string action = then;
    if (action == "remove")
        ::unlink(self);
    else if (action != "keep")
        std::rename(action.c_str(), self);
    const auto path = shell::posix::program_path();
    std::printf("%s\n", path ? path->c_str() : ("error: " + path.error().message).c_str());
    std::fflush(stdout);
    std::_Exit(0);
}();

void put(const fs::path& path, const std::string& text, fs::perms perms)
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

TEST(ProgramPath, IsTheInstalledFileEvenAfterItWasReplaced)
{
    char folder_template[] = "/tmp/zelmora-program-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder_template));
    const fs::path folder = folder_template;
    const fs::path newer = folder / "newer", unrunnable = folder / "unrunnable";
    struct Case {
        const char* name;
        std::string file_name, then;
        std::string expected;  // the path, or the start of the error and a word in it
    } cases[] = {
        {"unchanged", "Radio Zelmora", "keep", "Radio Zelmora"},
        {"replaced by a newer program", "Radio Zelmora", newer, "Radio Zelmora"},
        {"a name ending as the kernel marks a removed file", "Radio Zelmora (deleted)", "keep",
         "Radio Zelmora (deleted)"},
        {"that name replaced", "Radio Zelmora (deleted)", newer, "Radio Zelmora (deleted)"},
        {"removed", "Radio Zelmora", "remove", "error: the program's file was replaced or removed while it ran"},
        {"replaced by a file that cannot run", "Radio Zelmora", unrunnable,
         "error: the program's file was replaced or removed while it ran"},
    };
    for (const auto& c : cases) {
        put(newer, "#!/bin/sh\n", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        put(unrunnable, "data\n", fs::perms::owner_read | fs::perms::owner_write);
        const fs::path copy = folder / c.file_name;
        fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all);

        ls::GStrvPtr env(g_get_environ());
        env.reset(g_environ_setenv(env.release(), SelfVariable, copy.c_str(), TRUE));
        env.reset(g_environ_setenv(env.release(), ThenVariable, c.then.c_str(), TRUE));
        const std::string program = copy.string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ls::GCharPtr out, err;
        int status = 0;
        ls::GErrorPtr error;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv, env.get(), G_SPAWN_DEFAULT, nullptr, nullptr, &out.reset(),
                                 &err.reset(), &status, &error.reset()))
            << c.name << ": " << ls::error_text(error.get());
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << c.name << ": " << err.get();
        const std::string printed = out.get();
        if (c.expected.starts_with("error: "))
            EXPECT_EQ(printed.rfind(c.expected + " (/proc/self/exe reads \"" + copy.string() + " (deleted)\"), and " +
                                        copy.string() + " is not an executable file: ",
                                    0),
                      0u)
                << c.name << ": " << printed;
        else
            EXPECT_EQ(printed, (folder / c.expected).string() + "\n") << c.name;
        fs::remove(copy);
    }
    fs::remove_all(folder);
}

}  // namespace
