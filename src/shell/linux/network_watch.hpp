#pragma once
// Tells when the machine's network has changed and is there: an address, a route or a link came
// or went, as GIO's network monitor sees it (netlink, NetworkManager or the portal, whichever
// GIO picked). A burst of changes, as a link coming up makes, is told once.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

class NetworkWatch {
public:
    // on_change: called on the main loop, at most once a second, while the network is available.
    NetworkWatch(GNetworkMonitor* monitor, std::function<void()> on_change);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

private:
    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
    void burst_over();

    GObjectPtr<GNetworkMonitor> monitor_;
    std::function<void()> on_change_;
    gulong handler_ = 0;
    bool available_ = false;  // as the last change in the burst said
    std::unique_ptr<Timer> burst_;
};

}  // namespace shell::linux_shell
