#pragma once
// A one-shot timer on the GLib main loop. From one second on it fires on whole seconds, so that
// timers far apart share one wake-up of the machine.
#include <chrono>
#include <functional>
#include <memory>

#include "shell/app.hpp"

namespace shell::linux_shell {

// Calls `fired` once on the default main context after `delay`, unless the timer is destroyed
// first. `fired` may destroy the timer itself.
std::unique_ptr<Timer> start_loop_timer(std::chrono::milliseconds delay, std::function<void()> fired);

}  // namespace shell::linux_shell
