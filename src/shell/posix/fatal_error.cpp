#include "shell/fatal_error.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace shell {
namespace {

std::atomic<FatalErrorPresenter> presenter{nullptr};

}  // namespace

void set_fatal_error_presenter(FatalErrorPresenter installed) noexcept
{
    presenter.store(installed);
}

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
    // The line is out first, so a presenter that fails loses nothing. Taken, not read: a fatal
    // error inside the presenter must not present again.
    if (auto present = presenter.exchange(nullptr)) {
        try {
            present(message);
        } catch (...) {  // the exit below is all that is left to do
        }
    }
    ::_exit(1);
}

}  // namespace shell
