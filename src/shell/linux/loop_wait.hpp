#pragma once
// Running the main loop from outside it, for a bounded time: the end waits so for the page and the
// engine, after the loop itself has stopped.
#include <chrono>
#include <functional>

namespace shell::linux_shell {

// Runs the default main context until `done()` holds or `limit` has passed; whether it holds.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace shell::linux_shell
