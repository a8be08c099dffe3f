#pragma once
// The browser engine's processes this one started, held by process file descriptors (pidfds), so
// that the end can wait for them to finish writing and go, without polling.
#include <chrono>
#include <cstddef>
#include <vector>

#include "shell/posix/unique_fd.hpp"

namespace shell::linux_shell {

class EngineProcesses {
public:
    // The engine's processes running now. The engine's API names none of them, so these are this
    // process's children that run the engine's programs (WebKitWebProcess, WebKitNetworkProcess)
    // or its sandbox around them (bwrap, xdg-dbus-proxy). A browser the program opened for a link
    // is a child too, and is left alone.
    static EngineProcesses running();

    std::size_t count() const { return handles_.size(); }

    // Runs the main loop until each has ended or `limit` has passed; how many still run.
    std::size_t wait_for_end(std::chrono::milliseconds limit);

private:
    std::vector<posix::UniqueFd> handles_;
};

}  // namespace shell::linux_shell
