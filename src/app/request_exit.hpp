#pragma once
#include "shell/app.hpp"

namespace host {

// Queues an exit with this code on the event loop; the process ends after the current event.
// Without a loop the exit clean-up runs and the process ends at once.
void request_exit(shell::App& app, int code);

}  // namespace host
