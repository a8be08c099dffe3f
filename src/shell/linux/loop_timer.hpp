#pragma once
// A one-shot timer on the GLib main loop. A delay of whole seconds fires on the second, so that
// timers far apart share one wake-up of the machine; every wait the program takes of its own accord
// is one. Any other delay (a test build's shortened wait) fires when it is due.
#include <chrono>
#include <functional>
#include <memory>

#include "shell/app.hpp"

namespace shell::linux_shell {

// Calls `fired` once on the default main context after `delay`, unless the timer is destroyed
// first. `fired` may destroy the timer itself.
std::unique_ptr<Timer> start_loop_timer(std::chrono::milliseconds delay, std::function<void()> fired);

}  // namespace shell::linux_shell
