#include "shell/fatal_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace shell {

void fatal_error(std::string_view message)
{
    std::string line(message);
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::_exit(1);
}

}  // namespace shell
