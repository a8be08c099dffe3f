#pragma once
// The one way out for a failure the program cannot start past.
#include <string_view>

namespace shell {

// One line on standard error, then the process ends at once with exit code 1, without exit
// clean-up: nothing half set up gets a chance to run. When a presenter is installed, it is shown
// the message after the line is written and before the end.
[[noreturn]] void fatal_error(std::string_view message);

// Shows a fatal message to a user who has no terminal, and returns when they have seen it.
using FatalErrorPresenter = void (*)(std::string_view message);

// Installed by the GUI once it can show a message; until then the line on standard error is all.
// A presenter runs at most once: a fatal error raised while it runs ends the process at once.
void set_fatal_error_presenter(FatalErrorPresenter presenter) noexcept;

}  // namespace shell
