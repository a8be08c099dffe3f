// The start-at-login facility as an XDG autostart entry. The machine-wide entry is tried first;
// the per-user one is used when the machine-wide directory refuses us. The state is read the way
// the session reads it: the first entry of the name in its folders decides, so a per-user entry
// overrides a machine-wide one, and a per-user entry saying Hidden=true switches off one that we
// may not remove (an administrator's). Every change ends by reading that state back.
#include "shell/linux/xdg_autostart.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/facilities.hpp"
#include "shell/linux/desktop_entry.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/posix/program_path.hpp"

namespace shell::linux_shell {
namespace {

namespace de = desktop_entry;
namespace fs = std::filesystem;

bool absolute(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

std::unexpected<Error> os_failure(const std::string& what, const std::string& path, int code)
{
    return fail(what + " " + path + ": " + std::strerror(code), code);
}

// GLib's file functions report a GFileError, not the errno; this reads it back through GLib's own
// mapping, so that a refusal can still be told from other failures. 0 when GLib had no name for
// the errno (G_FILE_ERROR_FAILED).
int errno_of(const GError* error)
{
    static constexpr int Named[] = {EEXIST, EISDIR,  EACCES, ENAMETOOLONG, ENOENT, ENOTDIR, ENXIO,  ENODEV,
                                    EROFS,  ETXTBSY, EFAULT, ELOOP,        ENOSPC, ENOMEM,  EMFILE, ENFILE,
                                    EBADF,  EINVAL,  EPIPE,  EAGAIN,       EINTR,  EIO,     EPERM,  ENOSYS};
    if (error->domain != G_FILE_ERROR || error->code == G_FILE_ERROR_FAILED) return 0;
    for (int code : Named)
        if (g_file_error_from_errno(code) == error->code) return code;
    return 0;
}

std::unexpected<Error> glib_failure(const std::string& what, const std::string& path, const GError* error)
{
    if (int code = errno_of(error)) return os_failure(what, path, code);
    return fail(what + " " + path + ": " + error_text(error));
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

// The file's text, or nothing when it does not exist.
Result<std::optional<std::string>> read_file(const std::string& path)
{
    GCharPtr contents;
    gsize length = 0;
    GErrorPtr error;
    if (!g_file_get_contents(path.c_str(), &contents.reset(), &length, &error.reset())) {
        if (missing(errno_of(error.get()))) return std::optional<std::string>{};
        return glib_failure("cannot read", path, error.get());
    }
    return std::optional<std::string>(std::in_place, contents.get(), length);
}

// GLib writes a temporary file beside the entry and renames it over the entry: a reader sees the
// old entry or the whole new one, never part of it. The temporary name does not end in .desktop,
// so no session takes it for an entry.
Status write_atomically(const std::string& directory, const std::string& name, int directory_mode,
                        std::string_view text)
{
    if (!absolute(directory))
        return os_failure("cannot create", directory.empty() ? "the autostart directory" : directory, ENOENT);
    if (g_mkdir_with_parents(directory.c_str(), directory_mode) != 0) {
        const int code = errno;
        return os_failure("cannot create", directory, code);
    }
    const std::string path = directory + "/" + name;
    GErrorPtr error;
    constexpr auto Flags = GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE);
    if (!g_file_set_contents_full(path.c_str(), text.data(), gssize(text.size()), Flags, 0644, &error.reset()))
        return glib_failure("cannot write", path, error.get());
    // GLib's mode passes through the umask, and every user's session must read the entry.
    if (::chmod(path.c_str(), 0644) != 0) {
        const int code = errno;
        return os_failure("cannot write", path, code);
    }
    return {};
}

// A missing entry counts as removed; so does one in a directory that cannot be named.
Status remove_entry(const std::string& directory, const std::string& name)
{
    if (!absolute(directory)) return {};
    const std::string path = directory + "/" + name;
    if (::unlink(path.c_str()) == 0) return {};
    const int code = errno;
    if (missing(code)) return {};
    return os_failure("cannot remove", path, code);
}

// The entries of a colon-separated list of the environment, in order; empty ones left out.
std::vector<std::string> environment_list(const char* name)
{
    std::vector<std::string> entries;
    const char* value = std::getenv(name);
    for (std::string_view list = value ? value : ""; !list.empty();) {
        const std::string_view entry = list.substr(0, list.find(':'));
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
        if (!entry.empty()) entries.emplace_back(entry);
    }
    return entries;
}

// Whether the session would start the program from this entry: not switched off, shown on this
// desktop, and its TryExec program there.
bool starts(const de::Entry& entry)
{
    // By hand, as for the folders below: GLib reads $XDG_CURRENT_DESKTOP only once.
    if (entry.switched_off || !de::shown_in(entry, environment_list("XDG_CURRENT_DESKTOP"))) return false;
    return entry.try_exec.empty() || GCharPtr(g_find_program_in_path(entry.try_exec.c_str()));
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

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(AutostartSettings settings) : settings_(std::move(settings)) {}

    Status setup(App& app) override
    {
        const auto& identity = *app.context().identity;
        name_ = settings_.registration_name.empty() ? std::string(identity.product_name) : settings_.registration_name;
        icon_ = identity.identifier;
        auto program = posix::program_path();
        if (!program) return std::unexpected(program.error());
        program_ = std::move(*program);
        directories_ = autostart_directories();
        return {};
    }

    Result<bool> is_enabled() override
    {
        for (const std::string& directory : directories_.session_order) {
            if (!absolute(directory)) continue;
            const std::string path = directory + "/" + file_name();
            auto text = read_file(path);
            if (!text) return std::unexpected(text.error());
            if (!*text) continue;
            auto entry = de::read_entry(**text);
            if (!entry) return fail(path + " is not a desktop entry that starts a program", EINVAL);
            return starts(*entry);
        }
        return false;
    }

    Status enable() override
    {
        auto machine_wide = write_atomically(directories_.machine_wide, file_name(), 0755, entry_text(On));
        if (!machine_wide) {
            if (!refused(machine_wide.error().os_code)) return machine_wide;
            // Also over our own switched-off entry from an earlier disable.
            if (auto written = write_per_user(On); !written) return written;
            return confirm(On);
        }
        // A per-user entry of the same name overrides the one just written: switched off by the
        // session, or starting an older installation. Removed rather than rewritten, so that one
        // registration remains, the one written; the user's choice in our menu is the later one.
        if (auto removed = remove_entry(directories_.per_user, file_name()); !removed) return removed;
        return confirm(On);
    }

    Status disable() override
    {
        // Removed wherever we may; an entry we may not remove is switched off by the per-user one.
        for (const std::string& directory : directories_.session_order) {
            auto removed = remove_entry(directory, file_name());
            if (!removed && !refused(removed.error().os_code)) return removed;
        }
        return confirm(Off);
    }

private:
    static constexpr bool On = true, Off = false;

    std::string file_name() const { return name_ + ".desktop"; }

    // Switched off, it is the per-user entry that keeps the session from starting the same name
    // from a folder it reads later.
    std::string entry_text(bool on) const
    {
        std::vector<std::string> command{program_};
        command.insert(command.end(), settings_.arguments.begin(), settings_.arguments.end());
        const std::pair<std::string, std::string> keys[] = {
            {"Type", "Application"},
            {"Name", name_},
            {"Exec", de::quote_exec(command)},
            {"Icon", icon_},
            on ? std::pair<std::string, std::string>{"X-GNOME-Autostart-enabled", "true"}
               : std::pair<std::string, std::string>{"Hidden", "true"},
        };
        return de::write_entry(keys);
    }

    Status write_per_user(bool on)
    {
        return write_atomically(directories_.per_user, file_name(), 0700, entry_text(on));
    }

    // What the next login does is what was asked for; where it is not yet (an entry that could not
    // be removed, or one in a folder the session reads first), the per-user entry says it: the
    // session reads that folder before all others.
    Status confirm(bool wanted)
    {
        if (is_enabled() == wanted) return {};
        return write_per_user(wanted);
    }

    const AutostartSettings settings_;
    std::string name_;
    std::string icon_;
    std::string program_;
    AutostartDirectories directories_;
};

// Symbolic links resolved, no trailing separator; empty when it cannot be resolved.
fs::path resolved(const std::string& path)
{
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    if (error) return {};
    return result.has_filename() ? result : result.parent_path();
}

}  // namespace

bool users_own_folder(const std::string& folder, const std::string& home, const std::string& config_home, uid_t user)
{
    const auto folder_path = resolved(folder);
    for (const std::string* own : {&home, &config_home}) {
        const auto own_path = resolved(*own);
        // "/" as the home (system accounts) would make every folder the user's.
        if (own_path.is_absolute() && own_path.has_relative_path() && folder_path.is_absolute() &&
            std::ranges::mismatch(own_path, folder_path).in1 == own_path.end())
            return true;
    }
    // Root owns the machine's folders as well; for root only the home and its configuration decide.
    if (user == 0) return false;
    // A folder not made yet is the user's when they could make it.
    for (fs::path path = folder;; path = path.parent_path()) {
        struct stat status = {};
        if (::stat(path.c_str(), &status) == 0) return status.st_uid == user;
        if (errno != ENOENT || path == path.parent_path()) return false;
    }
}

AutostartDirectories autostart_directories(uid_t user)
{
    // By hand: GLib's g_get_user_config_dir() and kin cache the environment, which tests change.
    AutostartDirectories directories;
    const std::string home = home_directory();
    std::string config_home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && absolute(config))
        config_home = config;
    else if (!home.empty())
        config_home = home + "/.config";
    if (!config_home.empty()) directories.per_user = config_home + "/autostart";
    directories.session_order.push_back(directories.per_user);

    std::vector<std::string> system;
    for (std::string& entry : environment_list("XDG_CONFIG_DIRS"))
        if (absolute(entry)) system.push_back(std::move(entry));
    if (system.empty()) system.emplace_back("/etc/xdg");
    // KDE Plasma puts its defaults folder in the user's configuration first: writing there is no
    // machine-wide entry, whoever writes.
    const auto machine_wide = std::ranges::find_if(system, [&](const std::string& entry) {
        return !users_own_folder(entry, home, config_home, user);
    });
    directories.machine_wide = (machine_wide == system.end() ? std::string("/etc/xdg") : *machine_wide) + "/autostart";
    for (const std::string& entry : system) directories.session_order.push_back(entry + "/autostart");
    return directories;
}

}  // namespace shell::linux_shell

namespace shell {

std::unique_ptr<Autostart> make_autostart(AutostartSettings settings)
{
    return std::make_unique<linux_shell::XdgAutostart>(std::move(settings));
}

}  // namespace shell
