// The start-at-login facility as an XDG autostart entry. The machine-wide entry is tried first;
// the per-user one is used when the machine-wide directory refuses us. The per-user entry
// overrides a machine-wide one of the same name, as the session's autostart does.
#include "shell/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/linux/desktop_entry.hpp"
#include "shell/facilities.hpp"

namespace shell::linux_shell {
namespace {

namespace de = desktop_entry;

bool absolute(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

std::unexpected<Error> os_failure(const std::string& what, const std::string& path, int code)
{
    return fail(what + " " + path + ": " + std::strerror(code), code);
}

// A refusal for lack of rights sends enable on to the per-user scope.
bool refused(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

bool missing(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The file's text, or nothing when it does not exist.
Result<std::optional<std::string>> read_file(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (missing(errno)) return std::optional<std::string>{};
        return os_failure("cannot open", path, errno);
    }
    std::string text;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure("cannot read", path, errno);
        }
        text.append(buffer, std::size_t(n));
    }
    return std::optional<std::string>(std::move(text));
}

Status make_directories(const std::string& path, mode_t mode)
{
    if (!absolute(path)) return os_failure("cannot create", path.empty() ? "the autostart directory" : path, ENOENT);
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return os_failure("cannot create", prefix, errno);
        if (slash == std::string::npos) return {};
    }
}

Status write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("", errno);
        }
        text.remove_prefix(std::size_t(n));
    }
    return {};
}

// A temporary file beside the entry, renamed over it: a reader sees the old entry or the whole
// new one, never part of it. Its name starts with a dot so no session takes it for an entry.
Status write_atomically(const std::string& directory, const std::string& name, mode_t directory_mode,
                        std::string_view text)
{
    if (auto made = make_directories(directory, directory_mode); !made) return made;
    const std::string path = directory + "/" + name;
    std::string temp = directory + "/." + name + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return os_failure("cannot write", path, errno);

    int code = 0;
    if (auto written = write_all(fd.get(), text); !written)
        code = written.error().os_code;
    else if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0)
        code = errno;
    else if (::close(fd.release()) != 0)
        code = errno;
    else if (::rename(temp.c_str(), path.c_str()) != 0)
        code = errno;
    if (code == 0) return {};
    ::unlink(temp.c_str());
    return os_failure("cannot write", path, code);
}

// A missing entry counts as removed; so does one in a directory that cannot be named.
Status remove_entry(const std::string& directory, const std::string& name)
{
    if (!absolute(directory)) return {};
    const std::string path = directory + "/" + name;
    if (::unlink(path.c_str()) == 0 || missing(errno)) return {};
    return os_failure("cannot remove", path, errno);
}

std::string home_directory()
{
    if (const char* home = std::getenv("HOME"); home && absolute(home)) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        absolute(found->pw_dir ? found->pw_dir : ""))
        return found->pw_dir;
    return {};
}

Result<std::string> program_path()
{
    std::string path(256, '\0');
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return os_failure("cannot read the program's path from", "/proc/self/exe", errno);
        if (std::size_t(n) < path.size()) {
            path.resize(std::size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(AutostartSettings settings) : settings_(std::move(settings)) {}

    Status setup(App& app) override
    {
        const auto& identity = *app.context().identity;
        name_ = settings_.registration_name.empty() ? std::string(identity.product_name) : settings_.registration_name;
        icon_ = identity.identifier;
        auto program = program_path();
        if (!program) return std::unexpected(program.error());
        program_ = std::move(*program);
        directories_ = autostart_directories();
        return {};
    }

    Result<bool> is_enabled() override
    {
        // The per-user entry, when there is one, is the one the session follows.
        for (const std::string* directory : {&directories_.per_user, &directories_.machine_wide}) {
            if (!absolute(*directory)) continue;
            const std::string path = *directory + "/" + file_name();
            auto text = read_file(path);
            if (!text) return std::unexpected(text.error());
            if (!*text) continue;
            auto entry = de::read_entry(**text);
            if (!entry) return fail(path + " is not a desktop entry that starts a program", EINVAL);
            return !switched_off(entry->group);
        }
        return false;
    }

    Status enable() override
    {
        auto machine_wide = write_atomically(directories_.machine_wide, file_name(), 0755, entry_text());
        if (machine_wide || !refused(machine_wide.error().os_code)) return machine_wide;
        return write_atomically(directories_.per_user, file_name(), 0700, entry_text());
    }

    Status disable() override
    {
        auto machine_wide = remove_entry(directories_.machine_wide, file_name());
        if (!machine_wide && !refused(machine_wide.error().os_code)) return machine_wide;
        return remove_entry(directories_.per_user, file_name());
    }

private:
    std::string file_name() const { return name_ + ".desktop"; }

    std::string entry_text() const
    {
        std::vector<std::string> command{program_};
        command.insert(command.end(), settings_.arguments.begin(), settings_.arguments.end());
        const std::pair<std::string, std::string> keys[] = {
            {"Type", "Application"},
            {"Name", name_},
            {"Exec", de::quote_exec(command)},
            {"Icon", icon_},
            {"X-GNOME-Autostart-enabled", "true"},
        };
        return de::write_entry(keys);
    }

    // As the session reads the keys: Hidden must say true, the GNOME switch anything but true.
    static bool switched_off(const de::Group& group)
    {
        if (auto it = group.keys.find("Hidden"); it != group.keys.end() && de::parse_boolean(it->second) == true)
            return true;
        if (auto it = group.keys.find("X-GNOME-Autostart-enabled");
            it != group.keys.end() && de::parse_boolean(it->second) != true)
            return true;
        return false;
    }

    const AutostartSettings settings_;
    std::string name_;
    std::string icon_;
    std::string program_;
    AutostartDirectories directories_;
};

}  // namespace

AutostartDirectories autostart_directories()
{
    AutostartDirectories directories;
    std::string machine_wide = "/etc/xdg";
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
        std::string_view list = dirs;
        while (!list.empty()) {
            auto entry = list.substr(0, list.find(':'));
            list.remove_prefix(std::min(list.size(), entry.size() + 1));
            if (absolute(entry)) {
                machine_wide = entry;
                break;
            }
        }
    }
    directories.machine_wide = machine_wide + "/autostart";
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && absolute(config))
        directories.per_user = std::string(config) + "/autostart";
    else if (auto home = home_directory(); !home.empty())
        directories.per_user = home + "/.config/autostart";
    return directories;
}

}  // namespace shell::linux_shell

namespace shell {

std::unique_ptr<Autostart> make_autostart(AutostartSettings settings)
{
    return std::make_unique<linux_shell::XdgAutostart>(std::move(settings));
}

}  // namespace shell
