#include "shell/linux/network_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using shell::linux_shell::NetworkWatch;

// Longer than a burst, however the one-second timer lines up with the clock's seconds.
constexpr guint QuietSeconds = 3;

void run_for_a_while()
{
    bool over = false;
    g_timeout_add_seconds(
        QuietSeconds, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &over);
    while (!over) g_main_context_iteration(nullptr, true);
}

struct BurstCase {
    const char* name;
    std::vector<gboolean> changes;  // the `available` of each change, all within one burst
    int told;
};

class NetworkBurst : public testing::TestWithParam<BurstCase> {};

// The monitor's own signal, as GIO emits it when an address, a route or a link changes.
TEST_P(NetworkBurst, IsToldOnceWhenTheNetworkIsThereAtItsEnd)
{
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    int told = 0;
    NetworkWatch watch(monitor, [&] { ++told; });
    for (gboolean available : GetParam().changes) g_signal_emit_by_name(monitor, "network-changed", available);
    run_for_a_while();
    EXPECT_EQ(told, GetParam().told);
    // The next burst is told again.
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    run_for_a_while();
    EXPECT_EQ(told, GetParam().told + 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, NetworkBurst,
                         testing::Values(BurstCase{"one", {TRUE}, 1}, BurstCase{"several", {TRUE, TRUE, TRUE}, 1},
                                         BurstCase{"back_again", {FALSE, TRUE}, 1},
                                         BurstCase{"gone_at_the_end", {TRUE, FALSE}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
