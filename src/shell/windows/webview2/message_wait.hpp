#pragma once
// Waiting on the main thread for the engine's asynchronous answers, which arrive as the thread's
// messages: the window stays painted and a second launch is still heard meanwhile.
#include <functional>

namespace shell::windows {

// Dispatches the thread's messages until `done` holds. False when the program is told to end
// first; the quit request is posted again for the outer loop.
bool dispatch_messages_until(const std::function<bool()>& done);

}  // namespace shell::windows
