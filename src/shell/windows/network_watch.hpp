#pragma once
// The machine's network as the IP helper reports it: a change of an interface (an address, a route,
// a link coming or going) is posted to a window of the main thread, since the system calls from a
// thread of its own.
#include <memory>

#include "shell/result.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

class NetworkWatch {
public:
    // Posts `message` to `window` for every change until the watch ends.
    static Result<std::unique_ptr<NetworkWatch>> start(HWND window, UINT message);
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;
    // Cancels the notification; the system waits for a call under way to return.
    ~NetworkWatch();

    // From the system's thread: only the post, which needs nothing of ours but two values.
    void post_change() const { ::PostMessageW(window_, message_, 0, 0); }

private:
    NetworkWatch() = default;

    HWND window_ = nullptr;
    UINT message_ = 0;
    HANDLE notification_ = nullptr;
};

// Whether an interface other than the loopback is up with an address: somewhere to reach a station.
bool network_available();

}  // namespace shell::windows
