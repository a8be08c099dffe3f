/*
 * Writes one line to standard error, resuming after partial writes, then ends the process even if
 * the writing fails.
 */
#include "fatal.hpp"

#include <unistd.h>

#include <string>

namespace host {

void fatal_error(std::string_view message)
{
    std::string line(message);
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::_exit(1);
}

}  // namespace host
