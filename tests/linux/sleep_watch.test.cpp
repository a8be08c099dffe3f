#include "shell/linux/sleep_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_until.hpp"
#include "shell/linux/glib_handle.hpp"

namespace {

using shell::linux_shell::adopt;
using shell::linux_shell::GErrorPtr;
using shell::linux_shell::GObjectPtr;
using shell::linux_shell::GVariantPtr;
using shell::linux_shell::SleepWatch;

// A private bus stands in for the system bus: one connection plays logind, another one a process
// that only says the same words.
class SleepWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        bus_ = adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(bus_.get());
        setenv("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_.get()), 1);
        logind_ = connect();
        impostor_ = connect();
        GVariantPtr owned(g_dbus_connection_call_sync(logind_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                      nullptr));
        ASSERT_TRUE(owned);
    }

    void TearDown() override
    {
        logind_.reset();
        impostor_.reset();
        g_test_dbus_down(bus_.get());
    }

    static GObjectPtr<GDBusConnection> connect()
    {
        GErrorPtr error;
        auto connection = adopt(
            g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error.reset()));
        EXPECT_TRUE(connection) << shell::linux_shell::error_text(error.get());
        return connection;
    }

    // Returns once the bus has handled everything `connection` sent before.
    static void round_trip(GDBusConnection* connection)
    {
        GVariantPtr id(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        ASSERT_TRUE(id);
    }

    static void prepare_for_sleep(GDBusConnection* from, bool going_to_sleep)
    {
        ASSERT_TRUE(g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                  g_variant_new("(b)", going_to_sleep), nullptr));
        round_trip(from);
    }

    GObjectPtr<GTestDBus> bus_;
    GObjectPtr<GDBusConnection> logind_, impostor_;
};

TEST_F(SleepWatchTest, OnlyLogindsWakeUpCounts)
{
    int resumed = 0;
    SleepWatch watch([&] { ++resumed; });
    // The watch asks for the bus in the background: logind says it until the watch has heard it once.
    for (int tries = 0; tries < 100 && resumed == 0; ++tries) {
        prepare_for_sleep(logind_.get(), false);
        run_until([&] { return resumed > 0; }, std::chrono::milliseconds(100));
    }
    ASSERT_GT(resumed, 0);
    // What is still on its way from those: behind the answer to a call on the watch's own bus.
    auto shared = adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    round_trip(shared.get());
    while (g_main_context_iteration(nullptr, false)) {}
    resumed = 0;

    prepare_for_sleep(impostor_.get(), false);
    prepare_for_sleep(logind_.get(), true);
    prepare_for_sleep(logind_.get(), false);
    // The bus passes signals on in the order it took them: once the last one is in, so are the others.
    ASSERT_TRUE(run_until([&] { return resumed > 0; }));
    EXPECT_EQ(resumed, 1);
}

}  // namespace
