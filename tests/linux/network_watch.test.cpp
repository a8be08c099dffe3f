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

// The monitor's own signal, as GIO emits it when an address, a route or a link changes. One watch
// for every burst: each burst after the first is told again, or not, by itself.
TEST(NetworkWatch, TellsEachBurstOnceWhenTheNetworkIsThereAtItsEnd)
{
    struct Case {
        const char* name;
        std::vector<gboolean> changes;  // the `available` of each change, all within one burst
        int told;
    };
    const Case cases[] = {
        {"one change", {TRUE}, 1},
        {"several changes", {TRUE, TRUE, TRUE}, 1},
        {"gone at the end", {TRUE, FALSE}, 0},
        {"back at the end", {FALSE, TRUE}, 1},
    };
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    int told = 0;
    NetworkWatch watch(monitor, [&] { ++told; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = told;
        for (gboolean available : c.changes) g_signal_emit_by_name(monitor, "network-changed", available);
        run_for_a_while();
        EXPECT_EQ(told - before, c.told);
    }
}

}  // namespace
