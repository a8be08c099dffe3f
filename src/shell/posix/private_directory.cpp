#include "shell/posix/private_directory.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace shell::posix {
namespace {

std::unexpected<Error> refuse(const std::string& path, const std::string& problem)
{
    return fail("refusing to use single-instance directory " + path + ": it " + problem);
}

std::unexpected<Error> unavailable(const std::string& what, const std::string& path, int code)
{
    // The OS error's own words come with the code wherever the error is shown.
    return fail("cannot " + what + " single-instance directory " + path, code);
}

std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Relative paths are invalid in XDG variables and are ignored.
const char* absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

std::string cache_home()
{
    if (const char* cache = absolute_variable("XDG_CACHE_HOME")) return cache;
    if (const char* home = absolute_variable("HOME")) return std::string(home) + "/.cache";
    // The launcher is single-threaded here, so the static passwd record is safe to read.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return std::string(user->pw_dir) + "/.cache";
    return {};
}

}  // namespace

std::string instance_directory(std::string_view identifier)
{
    // Read directly, not through GLib: the launcher runs this before any library is loaded.
    if (const char* runtime = absolute_variable("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/" + std::string(identifier);
    // Not a fixed name in /tmp: another local user could create it first and keep this user's
    // program from claiming. Nobody else can create anything in the user's own cache directory,
    // its path is the same for every launch of the user, and a home-based path stays well inside
    // sun_path's 108 bytes for any ordinary home. The suffix keeps it apart from the browser
    // engine's cache, which lives in <cache>/<identifier>.
    const auto cache = cache_home();
    if (cache.empty()) return {};
    // XDG asks for 0700 when the cache directory has to be made. Should that fail, the instance
    // directory cannot be made either, and that failure is the one reported.
    (void)::mkdir(cache.c_str(), 0700);
    return cache + "/" + std::string(identifier) + "-instance";
}

Result<UniqueFd> open_private_directory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return unavailable("create", path, errno);

    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) return unavailable("inspect", path, errno);
    if (S_ISLNK(link_info.st_mode)) return refuse(path, "is a symbolic link");
    if (!S_ISDIR(link_info.st_mode)) return refuse(path, "is not a directory");

    // Check what was actually opened, so a swap after lstat cannot slip through.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse(path, "is not a real directory");
        return unavailable("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unavailable("inspect", path, errno);
    if (info.st_uid != geteuid())
        return refuse(path, "belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
                                std::to_string(geteuid()) + ")");
    if ((info.st_mode & 077) != 0)
        return refuse(path, "is open to other users (mode " + octal_mode(info.st_mode) +
                                "), it must be private to its owner (0700)");
    return fd;
}

}  // namespace shell::posix
