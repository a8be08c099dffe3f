#include "shell/fatal_exit.hpp"

#include <unistd.h>

#include <cerrno>

namespace shell {

void write_standard_error(std::string_view text) noexcept
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

void end_at_once(int code) noexcept
{
    ::_exit(code);
}

}  // namespace shell
