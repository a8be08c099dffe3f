/*
 * Turns a burst of GIO network signals into one call: the first signal starts a timer, later ones
 * only update the availability, and the timer's end calls on_change if the network is there.
 */
#include "shell/linux/network_watch.hpp"

#include <chrono>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/linux/loop_timer.hpp"
#include "shell/timings.hpp"

namespace shell::linux_shell {

NetworkWatch::NetworkWatch(GNetworkMonitor* monitor, std::function<void()> on_change)
    : monitor_(retain(monitor)), on_change_(std::move(on_change))
{
    handler_ = g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(on_network_changed), this);
}

NetworkWatch::~NetworkWatch()
{
    g_signal_handler_disconnect(monitor_.get(), handler_);
}

void NetworkWatch::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data)
{
    auto* self = static_cast<NetworkWatch*>(data);
    self->available_ = available;
    if (self->burst_) return;
    guard_callback("following the network",
                   [&] { self->burst_ = start_loop_timer(timings::NetworkChangeBurst, [self] { self->burst_over(); }); });
}

void NetworkWatch::burst_over()
{
    // Emptying burst_ first lets a signal during on_change start a new burst, while the ended
    // timer lives until this function returns.
    auto ended = std::move(burst_);
    if (available_ && on_change_) on_change_();
}

}  // namespace shell::linux_shell
