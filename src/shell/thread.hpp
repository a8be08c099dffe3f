#pragma once
// A job on a thread of its own, for work that needs a bigger stack than the calling thread has.
#include <cstddef>
#include <functional>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// Runs the job on a new thread with this name (cut to what the system keeps) and stack
// reservation, and waits for it to end. Fails, with the system's error, only when the thread
// cannot be created; the job must not throw.
Status run_on_own_thread(std::string_view name, std::size_t stack_reservation, const std::function<void()>& job);

}  // namespace shell
