#include "shell/posix/private_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shell::posix {
namespace {

std::unexpected<DirectoryError> refuse(const std::string& path, const std::string& problem)
{
    return std::unexpected(DirectoryError{
        {"refusing to use single-instance directory " + path + ": it " + problem, 0}, true});
}

std::unexpected<DirectoryError> unavailable(const std::string& what, const std::string& path, int code)
{
    return std::unexpected(
        DirectoryError{{"cannot " + what + " single-instance directory " + path + ": " + std::strerror(code), code},
                       false});
}

std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string instance_directory(std::string_view identifier)
{
    // Read directly, not through GLib: the launcher runs this before any library is loaded.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Relative paths are invalid in XDG variables and are ignored.
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + std::string(identifier);
    return "/tmp/" + std::string(identifier) + "-" + std::to_string(geteuid());
}

std::expected<UniqueFd, DirectoryError> open_private_directory(const std::string& path)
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
