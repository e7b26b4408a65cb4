/*
 * Checks how a dotted name becomes a D-Bus signal and that posting it reaches a listener on the
 * session bus. The mapping is tested by itself, then posting with no usable bus, and then posting
 * on a real dbus-daemon started for each test of the fixture. The fixture's listener notes each
 * signal in seen, but only while the default main context runs, so a test has to call waitFor
 * between posting and comparing. The environment decides which bus is used, so each test sets it
 * before posting.
 */
#include "TovuPlatform/notify/SessionNotify.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>

namespace tovu::platform {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

TEST(SessionNotify, NamesBecomeSignalsOnlyWhenDBusAllowsThem) {
    // The last element becomes the signal's member and the rest its interface, which with slashes
    // is also the object path.
    EXPECT_EQ(SessionNotify::signalFor("app.tovu.share.saved"),
              (SessionNotify::Signal{"/app/tovu/share", "app.tovu.share", "saved"}));
    EXPECT_EQ(SessionNotify::signalFor("a.b.c"), (SessionNotify::Signal{"/a/b", "a.b", "c"}));
    // "a.b" would need the one-element interface "a", which D-Bus does not allow.
    for (const char* name : {"a.b", "saved", "", ".saved", "app.tovu.share.", "app..share.saved",
                             "app.tovu-share.saved", "app.1tovu.saved", "app.tovu.sa ved", "app.tovu.share.sa-ved"}) {
        // The other names fail on a missing or empty element, a hyphen, a space, or an element
        // starting with a digit.
        EXPECT_EQ(SessionNotify::signalFor(name), std::nullopt) << name;
    }
}

TEST(SessionNotify, WithoutASessionBusNothingIsSentAndNoBusIsStarted) {
    TemporaryDirectory runtime;
    {
        // Closes the ways to a bus: no address, a runtime folder without a socket named "bus", and
        // no X display, through which D-Bus could launch one.
        ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                       {"XDG_RUNTIME_DIR", runtime.path().string()},
                                       {"DISPLAY", std::nullopt}});
        EXPECT_EQ(SessionNotify::sessionBusAddress(), std::nullopt);
        EXPECT_FALSE(SessionNotify::post("app.tovu.share.saved"));
    }
    {
        ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "nobody").string()}});
        EXPECT_FALSE(SessionNotify::post("app.tovu.share.saved")) << "a socket nobody listens on";
    }
    EXPECT_FALSE(SessionNotify::post("not-a-name"));
}

// A bus of the test's own, and a listener on it that counts the share's signals.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::runCommand("command -v dbus-daemon").succeeded)
            FAIL() << "dbus-daemon is missing (scripts/setup)";
        // With --fork the command returns once the daemon is up. The daemon prints its address and
        // then its process ID, and the lines below read them in that order.
        const auto started =
            testing::runCommand("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
        ASSERT_TRUE(started.succeeded) << started.output;
        std::istringstream lines(started.output);
        std::getline(lines, address);
        lines >> pid;
        ASSERT_FALSE(address.empty());
        ASSERT_GT(pid, 0);

        // If an assertion from here on fails, GoogleTest skips the test's body but still calls
        // TearDown, which then stops the daemon.
        GError* error = nullptr;
        listener = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(listener, nullptr) << (error ? error->message : "");
        // Filters on the interface only; sender, member and path are left open, so a signal with a
        // wrong member or path would be seen and fail the comparison.
        g_dbus_connection_signal_subscribe(listener, nullptr, "app.tovu.share", nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PrivateBus::received, this, nullptr);
        // The bus handles one connection's messages in order: once this call is answered, the
        // subscription's match rule is in place and no signal sent afterwards can slip past it.
        GVariant* reply = g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_NE(reply, nullptr) << (error ? error->message : "");
        g_variant_unref(reply);
    }

    void TearDown() override {
        // Null when SetUp ended before connecting.
        if (listener) {
            g_dbus_connection_close_sync(listener, nullptr, nullptr);
            g_object_unref(listener);
        }
        // The check matters: kill with process ID 0 would signal this program's whole process
        // group.
        if (pid > 0) ::kill(pid, SIGTERM);
    }

    // Static because GDBus takes a plain C callback; the fixture comes back through the user data.
    // A signal without arguments has the type "()", so it is noted as "/app/tovu/share saved ()".
    static void received(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                         GVariant* parameters, gpointer self) {
        static_cast<PrivateBus*>(self)->seen.push_back(std::string(path) + " " + member + " " +
                                                       g_variant_get_type_string(parameters));
    }

    // Runs the default main context (where GDBus delivers the subscription's callbacks) until `count`
    // signals arrived or a generous deadline passed.
    void waitFor(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Does not block, so the deadline is still checked when no signal comes; the pause of
            // 1 ms keeps the loop from spinning.
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
    }

    std::string address;
    long pid = 0;
    GDBusConnection* listener = nullptr;
    std::vector<std::string> seen;
};

TEST_F(PrivateBus, PostSendsOneArgumentlessSignalThatAListenerReceives) {
    ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", address}});
    ASSERT_EQ(SessionNotify::sessionBusAddress(), address);
    EXPECT_TRUE(SessionNotify::post("app.tovu.share.saved"));
    EXPECT_TRUE(SessionNotify::post("app.tovu.share.saved"));
    waitFor(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"/app/tovu/share saved ()", "/app/tovu/share saved ()"}));
}

TEST_F(PrivateBus, TheRuntimeFoldersBusIsUsedWhenTheAddressIsNotNamed) {
    TemporaryDirectory runtime;
    // Cuts the socket's path out of the address. In "unix:path=/tmp/x,guid=1", "path=" is at 5 and
    // the comma at 16, so six characters from position 10 are taken: "/tmp/x".
    const std::string socket = address.substr(address.find("path=") + 5, address.find(',') - address.find("path=") - 5);
    if (!address.starts_with("unix:path=")) GTEST_SKIP() << "the bus listens on " << address;
    // Connecting follows the link, so the daemon appears under the name "bus" in the runtime
    // folder without being started there.
    std::filesystem::create_symlink(socket, runtime / "bus");
    ScopedEnvironment environment(
        {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
    // The address names the link in the runtime folder, not the socket it leads to.
    EXPECT_EQ(SessionNotify::sessionBusAddress(), "unix:path=" + (runtime / "bus").string());
    EXPECT_TRUE(SessionNotify::post("app.tovu.share.saved"));
    waitFor(1);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace tovu::platform
