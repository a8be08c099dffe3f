// The autostart facility against real files in temporary XDG directories.
#include "shell/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../unit/fake_shell.hpp"
#include "shell/linux/desktop_entry.hpp"
#include "shell/linux/glib_handle.hpp"

namespace fs = std::filesystem;
namespace de = shell::linux_shell::desktop_entry;

namespace {

// Reads raw bytes, so newlines and NULs come through unchanged. A file that cannot be opened gives
// an empty string instead of a failure, which lets the launch test poll for a file that does not
// exist yet.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes missing parent folders first and replaces the whole of an existing file. The temporary
// stream is closed at the end of its statement, so the text is in the file when this returns; a
// failed write is not reported.
void put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing directory and an empty one both give an empty list. Names are sorted because directory
// iteration has no fixed order, and dot files are included, so a leftover temporary file makes a
// comparison fail.
std::vector<std::string> listing(const fs::path& directory)
{
    std::vector<std::string> names;
    if (fs::exists(directory))
        for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
}

// Remembers one environment variable at construction and puts it back at destruction, so a test
// cannot leak its settings into the next one. The name is kept as a pointer, not copied, and must
// outlive the object; string literals do.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name)
    {
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned. A variable that was unset leaves old_ empty, which the destructor tells apart
        // from one set to "".
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Null removes the variable, while "" sets it to an empty value; the directory tests need both
    // cases.
    void set(const char* value)
    {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder under /tmp, removed with everything in it at the end of the test; empty when
// it could not be made.
struct TempFolder {
    explicit TempFolder(std::string prefix)
    {
        // mkdtemp replaces the six X characters in place, so the string holds the real name only
        // after it succeeds. On failure path stays empty, and callers must check for that.
        prefix += "-XXXXXX";
        if (::mkdtemp(prefix.data())) path = prefix;
    }
    // A copy would remove the same folder a second time, possibly while the other object is still
    // using it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        if (!path.empty()) fs::remove_all(path);
    }
    fs::path path;
};

// A directory in which nobody may create or remove files: immutable for root, read-only otherwise.
bool lock_directory(const fs::path& directory, bool locked)
{
    // Permission bits do not stop root from creating files, so only other users take this way out.
    // Unlocking sets 0755, not whatever mode the directory had before.
    if (::getuid() != 0) return ::chmod(directory.c_str(), locked ? 0555 : 0755) == 0;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes. If reading fails,
    // the write below is skipped, since it would otherwise clear the other attributes.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

const char EntryName[] = "Radio Zelmora.desktop";
// Mode 0644, compared with the whole permission set, so an extra write or execute bit fails as
// well.
constexpr auto ReadableByAll =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

class XdgAutostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zelmora-autostart-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        dirs.set((root / "etc-xdg").string().append(":").append((root / "second").string()).c_str());
        home.set((root / "config").c_str());
        autostart = shell::make_autostart({.registration_name = {}, .arguments = {"--hidden"}});
        ASSERT_TRUE(autostart->setup(app));
    }
    void TearDown() override
    {
        for (const auto& d : locked) lock_directory(d, false);
        fs::remove_all(root);
    }
    // False when this machine cannot lock it (root without the immutable-file capability): the
    // test skips in its own body, since a skip inside a helper would only leave the helper.
    [[nodiscard]] bool lock(const fs::path& directory)
    {
        fs::create_directories(directory);
        if (!lock_directory(directory, true)) return false;
        locked.push_back(directory);
        return true;
    }
    std::string program() const { return fs::read_symlink("/proc/self/exe"); }
    fs::path machine_wide() const { return root / "etc-xdg/autostart"; }
    static std::string home_folder() { return std::getenv("HOME") ? std::getenv("HOME") : ""; }
    fs::path per_user() const { return root / "config/autostart"; }
    static std::string entry(const std::string& extra = "")
    {
        return "[Desktop Entry]\nType=Application\nName=Radio Zelmora\nExec=\"/old/place/RadioZelmora\" --hidden\n" +
               extra;
    }

    fs::path root;
    // Declared before autostart and so destroyed after it: the old environment returns only when
    // the object under test is gone.
    ScopedEnv dirs{"XDG_CONFIG_DIRS"}, home{"XDG_CONFIG_HOME"};
    fake::App app;
    std::unique_ptr<shell::Autostart> autostart;
    std::vector<fs::path> locked;
};

TEST_F(XdgAutostart, EnableWritesTheMachineWideEntryAndDisableRemovesIt)
{
    ASSERT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(listing(machine_wide()), std::vector<std::string>{EntryName});
    EXPECT_FALSE(fs::exists(per_user()));

    const auto text = slurp(machine_wide() / EntryName);
    auto read = de::read_entry(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->exec, (std::vector<std::string>{program(), "--hidden"}));
    EXPECT_FALSE(read->switched_off);
    // These keys only, in this order; the Exec value is checked through the reader above.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\[Desktop Entry\\]\nType=Application\nName=Radio Zelmora\n"
                                                  "Exec=[^\n]+\nIcon=com\\.radiozelmora\\.desktop\n"
                                                  "X-GNOME-Autostart-enabled=true\n")))
        << text;
    EXPECT_EQ(fs::status(machine_wide() / EntryName).permissions(), ReadableByAll);
    EXPECT_EQ(autostart->is_enabled(), true);

    ASSERT_TRUE(autostart->disable());
    EXPECT_TRUE(listing(machine_wide()).empty());
    EXPECT_FALSE(fs::exists(per_user()));  // removed, so nothing to switch off
    EXPECT_EQ(autostart->is_enabled(), false);
    EXPECT_TRUE(autostart->disable());  // nothing left to remove is no error
}

// GLib creates the file through the umask; every user's session must still read the entry.
TEST_F(XdgAutostart, EntryIsReadableByAllWhateverTheUmask)
{
    const mode_t old = ::umask(077);
    // With this umask a file created as 0666 ends up as 0600, so the group and other read bits
    // must be set explicitly. The result is kept and checked only after the umask is restored; a
    // failing assertion would otherwise leave it in force for later tests.
    auto enabled = autostart->enable();
    ::umask(old);
    ASSERT_TRUE(enabled) << enabled.error().message;
    EXPECT_EQ(fs::status(machine_wide() / EntryName).permissions(), ReadableByAll);
}

TEST_F(XdgAutostart, RefusedMachineWideDirectoryFallsBackToThePerUserEntry)
{
    if (!lock(machine_wide())) GTEST_SKIP() << "cannot make " << machine_wide() << " read-only";
    // Being refused in the machine-wide directory is not an error as long as the per-user entry
    // can be written. disable() must likewise succeed, since the locked directory holds nothing to
    // remove.
    ASSERT_TRUE(autostart->enable());
    EXPECT_TRUE(listing(machine_wide()).empty());
    EXPECT_EQ(listing(per_user()), std::vector<std::string>{EntryName});
    EXPECT_EQ(autostart->is_enabled(), true);
    ASSERT_TRUE(autostart->disable());
    EXPECT_TRUE(listing(per_user()).empty());
    EXPECT_EQ(autostart->is_enabled(), false);
}

// An administrator's entry we may not remove: switched off by a per-user entry of the same name,
// the way the session's own settings do it, and on again by the per-user entry that starts us.
TEST_F(XdgAutostart, AdministratorsEntryIsSwitchedOffAndOnByThePerUserEntry)
{
    struct Case {
        const char* name;
        fs::path administrators;  // the folder of the administrator's entry
        std::optional<std::string> user;
        fs::path enabled_in;  // where enable then writes: root may write the machine-wide folder
    } cases[] = {
        {"machine-wide", machine_wide(), {}, per_user()},
        {"machine-wide, under the user's own entry", machine_wide(), entry(), per_user()},
        {"in a folder the session reads after it", root / "second/autostart", {}, machine_wide()},
    };
    for (const auto& c : cases) {
        fs::remove_all(machine_wide()), fs::remove_all(per_user()), fs::remove_all(root / "second");
        put(c.administrators / EntryName, entry());
        if (c.user) put(per_user() / EntryName, *c.user);
        if (!lock(c.administrators)) GTEST_SKIP() << "cannot make " << c.administrators << " read-only";
        ASSERT_EQ(autostart->is_enabled(), true) << c.name;

        ASSERT_TRUE(autostart->disable()) << c.name;
        EXPECT_EQ(autostart->is_enabled(), false) << c.name;
        EXPECT_EQ(slurp(c.administrators / EntryName), entry()) << c.name;
        const auto text = slurp(per_user() / EntryName);
        EXPECT_TRUE(std::regex_match(text, std::regex("\\[Desktop Entry\\]\nType=Application\nName=Radio Zelmora\n"
                                                      "Exec=[^\n]+\nIcon=com\\.radiozelmora\\.desktop\nHidden=true\n")))
            << c.name << ": " << text;
        EXPECT_EQ(listing(per_user()), std::vector<std::string>{EntryName}) << c.name;

        ASSERT_TRUE(autostart->enable()) << c.name;
        EXPECT_EQ(autostart->is_enabled(), true) << c.name;
        if (c.enabled_in != per_user()) {
            EXPECT_TRUE(listing(per_user()).empty()) << c.name;
        }
        auto read = de::read_entry(slurp(c.enabled_in / EntryName));
        ASSERT_TRUE(read) << c.name;
        EXPECT_FALSE(read->switched_off) << c.name;
        EXPECT_EQ(read->exec, (std::vector<std::string>{program(), "--hidden"})) << c.name;

        lock_directory(c.administrators, false);
        std::erase(locked, c.administrators);
    }
}

// Where the administrator's entry may be removed, it is, and no per-user entry is left behind.
TEST_F(XdgAutostart, DisableRemovesEveryEntryItMay)
{
    for (const fs::path& folder : {machine_wide(), root / "second/autostart", per_user()})
        put(folder / EntryName, entry());
    ASSERT_TRUE(autostart->disable());
    EXPECT_EQ(autostart->is_enabled(), false);
    for (const fs::path& folder : {machine_wide(), root / "second/autostart", per_user()})
        EXPECT_TRUE(listing(folder).empty()) << folder;
}

// Neither the entry nor the user's folder can be changed: the session will still start us, and
// disable says so.
TEST_F(XdgAutostart, DisableThatCannotSwitchOffFails)
{
    put(machine_wide() / EntryName, entry());
    fs::create_directories(per_user());
    if (!lock(machine_wide()) || !lock(per_user())) GTEST_SKIP() << "cannot make the folders read-only";
    auto disabled = autostart->disable();
    ASSERT_FALSE(disabled);
    EXPECT_TRUE(disabled.error().os_code == EACCES || disabled.error().os_code == EPERM) << disabled.error().message;
    EXPECT_EQ(autostart->is_enabled(), true);
}

// Plasma puts $XDG_CONFIG_HOME/kdedefaults first, wherever that folder is (here outside the home):
// it is the user's, not the machine's, even for root. An entry switched off there is overridden by
// the per-user entry, since the machine-wide one alone would not start us.
TEST_F(XdgAutostart, PlasmaDefaultsFolderIsTheUsersOwnAndOverridden)
{
    const fs::path kdedefaults = root / "config/kdedefaults/autostart";
    ASSERT_NE(home_folder(), root.string());
    dirs.set(((root / "config/kdedefaults").string() + ":" + (root / "etc-xdg").string()).c_str());
    auto plasma = shell::make_autostart({.registration_name = {}, .arguments = {"--hidden"}});
    ASSERT_TRUE(plasma->setup(app));

    ASSERT_TRUE(plasma->enable());
    EXPECT_EQ(listing(machine_wide()), std::vector<std::string>{EntryName});
    EXPECT_TRUE(listing(kdedefaults).empty());
    EXPECT_FALSE(fs::exists(per_user() / EntryName));

    put(kdedefaults / EntryName, entry("Hidden=true\n"));
    ASSERT_EQ(plasma->is_enabled(), false);
    ASSERT_TRUE(plasma->enable());
    EXPECT_EQ(plasma->is_enabled(), true);
    EXPECT_EQ(listing(machine_wide()), std::vector<std::string>{EntryName});
    EXPECT_EQ(listing(per_user()), std::vector<std::string>{EntryName});

    ASSERT_TRUE(plasma->disable());
    EXPECT_EQ(plasma->is_enabled(), false);
    for (const fs::path& folder : {machine_wide(), kdedefaults, per_user()})
        EXPECT_TRUE(listing(folder).empty()) << folder;
}

// Written machine-wide (as root), the entry is in force only without a per-user one of the same
// name, which the session would follow instead.
TEST_F(XdgAutostart, MachineWideEnableRemovesThePerUserEntryThatOverridesIt)
{
    // Four ways to get in the way: hidden, switched off, valid but with an old Exec path, and
    // unreadable. enable() must remove the file in each case, whatever it says.
    const std::string overriding[] = {entry("Hidden=true\n"), entry("X-GNOME-Autostart-enabled=false\n"), entry(),
                                      "garbage"};
    for (const auto& user : overriding) {
        // Without clearing both scopes, the machine-wide entry from the previous round could
        // satisfy the checks even if enable() wrote nothing.
        fs::remove_all(machine_wide()), fs::remove_all(per_user());
        put(per_user() / EntryName, user);
        ASSERT_TRUE(autostart->enable()) << user;
        EXPECT_TRUE(listing(per_user()).empty()) << user;
        auto read = de::read_entry(slurp(machine_wide() / EntryName));
        ASSERT_TRUE(read) << user;
        EXPECT_EQ(read->exec, (std::vector<std::string>{program(), "--hidden"})) << user;
        EXPECT_EQ(autostart->is_enabled(), true) << user;
    }
}

TEST_F(XdgAutostart, PerUserEntryThatCannotBeRemovedFailsEnable)
{
    // The entry is hidden, so even a machine-wide one that was written successfully would have no
    // effect; enable() has to report that instead of claiming success.
    put(per_user() / EntryName, entry("Hidden=true\n"));
    if (!lock(per_user())) GTEST_SKIP() << "cannot make " << per_user() << " read-only";
    auto enabled = autostart->enable();
    ASSERT_FALSE(enabled);
    // A directory without write permission gives EACCES, an immutable one EPERM, so the code
    // depends on which way lock_directory() took.
    EXPECT_TRUE(enabled.error().os_code == EACCES || enabled.error().os_code == EPERM) << enabled.error().message;
    EXPECT_EQ(autostart->is_enabled(), false);  // what the session will do
}

// $XDG_CONFIG_HOME is also the first of $XDG_CONFIG_DIRS: that folder is the user's, and the next
// one the machine's. Then the machine's autostart folder is the user's one by another name (a link):
// the one entry left there must be one that starts us.
TEST_F(XdgAutostart, UsersFolderAmongTheSystemFoldersIsNoMachineWideScope)
{
    put(machine_wide() / EntryName, entry("Hidden=true\n"));
    home.set((root / "etc-xdg").c_str());
    auto listed = shell::make_autostart({.registration_name = {}, .arguments = {"--hidden"}});
    ASSERT_TRUE(listed->setup(app));
    ASSERT_TRUE(listed->enable());
    EXPECT_TRUE(listing(machine_wide()).empty());
    EXPECT_EQ(listing(root / "second/autostart"), std::vector<std::string>{EntryName});
    EXPECT_EQ(listed->is_enabled(), true);

    fs::remove_all(root / "second");
    fs::create_directories(root / "second");
    fs::create_directory_symlink(machine_wide(), root / "second/autostart");
    auto linked = shell::make_autostart({.registration_name = {}, .arguments = {"--hidden"}});
    ASSERT_TRUE(linked->setup(app));
    ASSERT_TRUE(linked->enable());
    EXPECT_EQ(listing(machine_wide()), std::vector<std::string>{EntryName});
    EXPECT_EQ(linked->is_enabled(), true);
}

TEST_F(XdgAutostart, OtherMachineWideFailuresAreReturnedAndLeaveThePerUserScopeAlone)
{
    // A file where the directory should be; then a directory where the entry should be.
    put(root / "etc-xdg/autostart", "not a directory");
    auto enabled = autostart->enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().os_code, ENOTDIR);
    EXPECT_FALSE(fs::exists(per_user()));

    fs::remove(root / "etc-xdg/autostart");
    // The child folder keeps the directory from being empty, so it can neither be replaced by a
    // file nor removed as an empty directory.
    fs::create_directories(machine_wide() / EntryName / "inside");
    enabled = autostart->enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().os_code, EISDIR);
    EXPECT_EQ(enabled.error().message,
              "cannot write " + (machine_wide() / EntryName).string() + ": " + std::strerror(EISDIR));
    EXPECT_EQ(listing(machine_wide()), std::vector<std::string>{EntryName});  // no temporary file left
    EXPECT_FALSE(fs::exists(per_user()));

    auto disabled = autostart->disable();
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().os_code, EISDIR);
    auto query = autostart->is_enabled();
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().os_code, EISDIR);
}

TEST_F(XdgAutostart, EffectiveEntryDecides)
{
    ScopedEnv desktop("XDG_CURRENT_DESKTOP");
    desktop.set("ubuntu:GNOME");
    struct Case {
        const char* name;
        std::optional<std::string> machine, user;
        std::optional<bool> enabled;             // empty: an error
        std::optional<std::string> second = {};  // in the second $XDG_CONFIG_DIRS folder
    } cases[] = {
        {"none", {}, {}, false},
        {"machine-wide", entry(), {}, true},
        {"per-user", {}, entry(), true},
        {"entry of another installation", {}, entry("Icon=x\n"), true},
        {"per-user hides the machine-wide one", entry(), entry("Hidden=true\n"), false},
        {"switched off by GNOME", entry("X-GNOME-Autostart-enabled=false\n"), {}, false},
        {"per-user switched off", {}, entry("X-GNOME-Autostart-enabled=0\n"), false},
        {"per-user overrides a switched-off one", entry("Hidden=true\n"), entry(), true},
        {"explicitly on", entry("Hidden=false\nX-GNOME-Autostart-enabled=true\n"), {}, true},
        {"malformed machine-wide", "[Desktop Entry\nExec=x\n", {}, std::nullopt},
        {"malformed per-user", entry(), "garbage", std::nullopt},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Radio Zelmora\n", {}, std::nullopt},
        {"empty file", {}, "", std::nullopt},
        {"malformed machine-wide under a per-user entry", "garbage", entry(), true},
        {"in the second system folder", {}, {}, true, entry()},
        {"the first system folder overrides the second", entry("Hidden=true\n"), {}, false, entry()},
        {"per-user hides the second system folder's", {}, entry("Hidden=true\n"), false, entry()},
        {"only on other desktops", entry("OnlyShowIn=KDE;XFCE;\n"), {}, false},
        {"only on this desktop, by its second name", entry("OnlyShowIn=KDE;GNOME;\n"), {}, true},
        {"not on this desktop", entry("NotShowIn=ubuntu;\n"), {}, false},
        {"not on other desktops", entry("NotShowIn=KDE;\n"), {}, true},
        {"per-user for another desktop still overrides", entry(), entry("OnlyShowIn=KDE;\n"), false},
        {"TryExec missing", entry("TryExec=/nonexistent/radiozelmora\n"), {}, false},
        {"TryExec found in PATH", entry("TryExec=sh\n"), {}, true},
    };
    for (const auto& c : cases) {
        fs::remove_all(machine_wide()), fs::remove_all(per_user()), fs::remove_all(root / "second");
        if (c.machine) put(machine_wide() / EntryName, *c.machine);
        if (c.user) put(per_user() / EntryName, *c.user);
        if (c.second) put(root / "second/autostart" / EntryName, *c.second);
        auto answer = autostart->is_enabled();
        ASSERT_EQ(answer.has_value(), c.enabled.has_value()) << c.name;
        if (answer)
            EXPECT_EQ(*answer, *c.enabled) << c.name;
        else
            EXPECT_EQ(answer.error().os_code, EINVAL) << c.name;
    }
}

TEST_F(XdgAutostart, MalformedEntryIsOverwrittenWhole)
{
    // There is no Exec, so the entry is malformed, but Comment is an ordinary key that would
    // survive if enable() merged its keys into the old file.
    put(machine_wide() / EntryName, "[Desktop Entry]\nType=Application\nName=Radio Zelmora\nComment=stale\n");
    // This checks that the result is an error. A valid answer of false would fail here, because
    // the test is for the presence of a value.
    ASSERT_FALSE(autostart->is_enabled());
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), true);
    EXPECT_EQ(slurp(machine_wide() / EntryName).find("stale"), std::string::npos);
}

TEST(XdgAutostartDirectories, FollowTheBaseDirectoryRules)
{
    ScopedEnv dirs("XDG_CONFIG_DIRS"), config("XDG_CONFIG_HOME"), home("HOME");
    struct Case {
        const char *dirs, *config, *home;
        std::string machine_wide, per_user;
    } cases[] = {
        {nullptr, nullptr, "/home/u", "/etc/xdg/autostart", "/home/u/.config/autostart"},
        {"", "", "/home/u", "/etc/xdg/autostart", "/home/u/.config/autostart"},
        {"/a:/b", "/c", "/home/u", "/a/autostart", "/c/autostart"},
        {"relative::/b", "relative", "/home/u", "/b/autostart", "/home/u/.config/autostart"},
        {"relative", nullptr, "/home/u", "/etc/xdg/autostart", "/home/u/.config/autostart"},
        // KDE Plasma's defaults folder in the home comes first: never the machine-wide scope.
        {"/home/u/.config/kdedefaults:/etc/xdg", nullptr, "/home/u", "/etc/xdg/autostart", "/home/u/.config/autostart"},
        {"/home/u/:/home/u/a/../b:/a", nullptr, "/home/u", "/a/autostart", "/home/u/.config/autostart"},
        {"/home/u/../v:/a", nullptr, "/home/u", "/home/u/../v/autostart", "/home/u/.config/autostart"},
        {"/home/user2/kdedefaults", nullptr, "/home/u", "/home/user2/kdedefaults/autostart",
         "/home/u/.config/autostart"},
        {"/home/u/x", nullptr, "/home/u/x", "/etc/xdg/autostart", "/home/u/x/.config/autostart"},
        // Plasma's defaults folder in $XDG_CONFIG_HOME outside the home: the user's too, even root's.
        {"/srv/c/kdedefaults:/etc/xdg", "/srv/c", "/home/u", "/etc/xdg/autostart", "/srv/c/autostart"},
        {"/srv/c/../d:/etc/xdg", "/srv/c", "/home/u", "/srv/c/../d/autostart", "/srv/c/autostart"},
        // A home of "/" (system accounts) does not make every folder the user's.
        {"/a", nullptr, "/", "/a/autostart", "//.config/autostart"},
    };
    for (const auto& c : cases) {
        dirs.set(c.dirs), config.set(c.config), home.set(c.home);
        auto found = shell::linux_shell::autostart_directories();
        EXPECT_EQ(found.machine_wide, c.machine_wide) << (c.dirs ? c.dirs : "(unset)");
        EXPECT_EQ(found.per_user, c.per_user) << (c.config ? c.config : "(unset)");
    }
}

// Folders owned by the user are theirs too, wherever they are; for root, whose are the machine's
// folders as well, only the home counts.
TEST(XdgAutostartDirectories, FolderOwnedByTheUserIsNeverMachineWide)
{
    namespace ls = shell::linux_shell;
    ScopedEnv dirs("XDG_CONFIG_DIRS"), home("HOME");
    const TempFolder folder("/tmp/zelmora-owner");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& root = folder.path;
    const std::string mine = root / "mine", not_yet = root / "mine/kdedefaults";
    fs::create_directories(mine);
    // As root, "mine" is given to another user and the test takes that user's view.
    uid_t user = ::getuid();
    std::string theirs = "/usr";
    if (user == 0) {
        user = 4242;
        ASSERT_EQ(::chown(mine.c_str(), user, user), 0) << std::strerror(errno);
        theirs = root / "theirs";
        fs::create_directories(theirs);
    }
    home.set("/home/u");
    dirs.set((mine + ":" + not_yet + ":" + theirs).c_str());
    EXPECT_EQ(ls::autostart_directories(user).machine_wide, theirs + "/autostart");
    EXPECT_TRUE(ls::users_own_folder(not_yet, "/home/u", "/home/u/.config", user)) << "one the user could make";
    EXPECT_FALSE(ls::users_own_folder("/usr", "/home/u", "/home/u/.config", 0)) << "root's folder outside its home";
    EXPECT_TRUE(ls::users_own_folder("/usr/share", "/usr", "/home/u/.config", 0)) << "root's folder in its home";
    EXPECT_TRUE(ls::users_own_folder("/srv/c/kdedefaults", "/home/u", "/srv/c", 0)) << "root's own configuration";
}

// The session's own reader (GLib) starts the program from our entry, whatever its path holds.
// ('%' is left out: GLib looks the program up before it reads "%%" as '%', so it refuses such a
// path whatever the file says; the reader's round trip covers it.)
TEST(DesktopEntryLaunch, GlibStartsTheProgramWithHidden)
{
    const TempFolder folder("/tmp/zelmora-launch");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& root = folder.path;
    // Quotes, backslash, dollar, backtick, tab and shell operators all sit in the folder name, so
    // quoting that misses one of them starts the wrong program or none.
    const fs::path program = root / "Radio Zelmora \"q\" 'a' \\b $HOME `id` ;&|\t<>~*?#()" / "Radio Zelmora";
    const fs::path out = root / "out";
    // The script writes its own path and then each argument on a line of its own, which shows
    // exactly how the command line was split.
    put(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out.string() + "'\n");
    // put() creates a file without the execute bit, and a program that is not executable would not
    // be launched.
    fs::permissions(program, fs::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> keys{
        {"Type", "Application"}, {"Name", "Radio Zelmora"}, {"Exec", de::quote_exec(std::vector<std::string>{program, "--hidden"})}};
    put(root / "entry.desktop", de::write_entry(keys));

    auto info = shell::linux_shell::adopt(g_desktop_app_info_new_from_filename((root / "entry.desktop").c_str()));
    ASSERT_TRUE(info);
    shell::linux_shell::GErrorPtr error;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error.reset()))
        << shell::linux_shell::error_text(error.get());
    // The launch returns before the script has finished, so this polls for up to 400 x 25 ms = 10
    // s. It waits for the last line, because the file may exist while still incomplete.
    for (int i = 0; i < 400 && slurp(out).find("--hidden\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(slurp(out), program.string() + "\n--hidden\n");
}

}  // namespace
