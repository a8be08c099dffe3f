#include "shell/posix/program_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace shell::posix {
namespace {

constexpr char ExeLink[] = "/proc/self/exe";
// What the kernel appends to the path of a file that is no longer at its name.
constexpr std::string_view RemovedMark = " (deleted)";

Result<std::string> link_text()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(ExeLink, path.data(), path.size());
        if (n < 0) {
            const int code = errno;
            return fail(std::string("cannot read the program's path from ") + ExeLink + ": " + std::strerror(code),
                        code);
        }
        if (std::size_t(n) < path.size()) {
            path.resize(std::size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<std::string> program_path()
{
    auto text = link_text();
    if (!text) return text;
    std::string path = *text;
    struct stat running = {}, named = {};
    // A name that itself ends in the mark, of the file still running, is taken as it stands.
    const bool still_there = ::stat(ExeLink, &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
                             same_file(running, named);
    if (!still_there && path.ends_with(RemovedMark)) path.resize(path.size() - RemovedMark.size());

    int code = 0;
    if (::stat(path.c_str(), &named) != 0)
        code = errno;
    else if (!S_ISREG(named.st_mode))
        code = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
    else if (::access(path.c_str(), X_OK) != 0)
        code = errno;
    if (code == 0) return path;
    if (path == *text)
        return fail("the program's own file " + path + " is not an executable file: " + std::strerror(code), code);
    return fail("the program's file was replaced or removed while it ran (" + std::string(ExeLink) + " reads \"" +
                    *text + "\"), and " + path + " is not an executable file: " + std::strerror(code) +
                    "; start the program again from where it is installed",
                code);
}

}  // namespace shell::posix
