#include "shell/posix/program_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell::posix {

Result<std::string> program_path()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            const int code = errno;
            return fail(std::string("cannot read the program's path from /proc/self/exe: ") + std::strerror(code),
                        code);
        }
        if (std::size_t(n) < path.size()) {
            path.resize(std::size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace shell::posix
