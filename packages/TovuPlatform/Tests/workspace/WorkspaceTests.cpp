/*
 * Each test builds a small desktop on disk, calls one or more of the workspace functions in a
 * child process, and passes the result back as an exit code. Desktop supplies the applications and
 * the log they write, so a test learns what was launched by reading that file. FakeFileManager
 * adds a session bus with an object that records calls, for the case where a file manager answers.
 * The order matters: Desktop comes first, then FakeFileManager if the test needs one, then the
 * call under test.
 */
#include "TovuPlatform/workspace/Workspace.h"

#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace tovu::platform::workspace {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// A desktop of its own: two applications, one for text and one for folders, each a script that
// writes the file it was given (GIO hands local files over as paths) to a log; no system applications; no session bus.
// GIO reads the XDG folders once per process, so each check runs in a fresh child process (the threadsafe death test
// style re-runs the test binary), with the folders set before GIO starts.
class Desktop {
public:
    // The environment variables are changed for the whole process and not put back, so build a
    // Desktop only inside an EXPECT_EXIT block, where the child ends after its one check.
    Desktop() {
        fs::create_directories(folder_ / "data" / "applications");
        fs::create_directories(folder_ / "config");
        fs::create_directories(folder_ / "system");
        fs::create_directories(folder_ / "notes" / "Trip");
        addApplication("tovu-reader", "Tovu Test Reader", "text/plain", "reader");
        addApplication("tovu-files", "Tovu Test Files", "inode/directory", "folder");
        // Addresses are matched through the x-scheme-handler type, so https has an application
        // here and gopher has none.
        addApplication("tovu-browser", "Tovu Test Browser", "x-scheme-handler/https", "browser");
        // The entries here must equal the ids passed to addApplication plus ".desktop"; after
        // renaming one without the other, the default would point at no application.
        writeFile(folder_ / "config" / "mimeapps.list",
                  "[Default Applications]\ntext/plain=tovu-reader.desktop\ninode/directory=tovu-files.desktop\n"
                  "x-scheme-handler/https=tovu-browser.desktop\n");
        writeFile(folder_ / "notes" / "Trip" / "packing.txt", "Socks, a towel.\n");
        // Bytes with no type any application here is set up for.
        writeFile(folder_ / "notes" / "Trip" / "blob.bin", std::string("\x00\x01\x02\xff\xfe\x10 binary", 13));
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder_ / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (folder_ / "system").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_ / "no-bus").string()).c_str(), 1);
    }

    // Both helpers point into notes/Trip and not at the temporary root held in folder_. Nothing
    // checks that the name exists, which lets a test ask for a file that was never written.
    fs::path note(const std::string& name) const { return folder_ / "notes" / "Trip" / name; }
    fs::path folder() const { return folder_ / "notes" / "Trip"; }

    // What the applications were started with, once a line has arrived (they start on their own).
    std::string waitForLog() const {
        std::string text;
        // The launched script runs on its own, so the file may be missing, empty or half written
        // at first. Each try reads the whole file again and accepts it only when it ends in a line
        // break, so a partly written path is not taken for the result.
        const bool arrived = testing::eventually([&] {
            std::ifstream in(folder_ / "launched.log");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return !text.empty() && text.back() == '\n';
        });
        return arrived ? text : "";
    }

private:
    // The id names both the script and the desktop entry. The tag starts each line the script
    // logs, which tells the applications apart: opening packing.txt logs "reader", a space and the
    // path. It is placed inside a quoted printf format, so keep it a plain word.
    void addApplication(const std::string& id, const std::string& name, const std::string& type,
                        const std::string& tag) {
        const fs::path script = folder_ / (id + ".sh");
        writeFile(script,
                  "#!/bin/sh\nprintf '" + tag + " %s\\n' \"$1\" >> '" + (folder_ / "launched.log").string() + "'\n");
        // The Exec line runs the script directly and not through a shell command, so it needs the
        // execute permission.
        fs::permissions(script, fs::perms::owner_all);
        writeFile(folder_ / "data" / "applications" / (id + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script.string() +
                      " %u\nMimeType=" + type + ";\n");
    }

    TemporaryDirectory folder_;
};

// A file manager of its own on a private session bus: a dbus-daemon child and, on a thread with
// its own main loop, a FileManager1 object that notes what it was asked to show.
class FakeFileManager {
public:
    // Build this after Desktop, whose constructor points the session bus address at a socket that
    // does not exist; this one replaces that address. The folder must exist already, since the
    // daemon puts its socket there.
    explicit FakeFileManager(const fs::path& folder) {
        const std::string address = "unix:path=" + (folder / "bus").string();
        const std::string command = "dbus-daemon --session --fork --print-pid --address='" + address + "'";
        FILE* out = ::popen(command.c_str(), "r");
        // With --fork the daemon goes on in the background, and the number it prints is the only
        // handle left for ending it. If none can be read, -1 marks that there is nothing to stop.
        if (out != nullptr && std::fscanf(out, "%d", &daemon_) != 1) daemon_ = -1;
        if (out != nullptr) ::pclose(out);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        // The promise is captured by reference, which works because the constructor waits for it
        // before returning. The address is copied, as the thread outlives this scope.
        thread_ = std::thread([this, address, &ready] {
            context_ = g_main_context_new();
            // GDBus delivers method calls to the context that was the thread's default when the
            // object was registered. Without this push they would go to the global context, which
            // this loop does not run.
            g_main_context_push_thread_default(context_);
            loop_ = g_main_loop_new(context_, FALSE);
            // The message bus flag makes the connection say hello to the daemon and get a name of
            // its own, which the RequestName call below depends on.
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (connection_ != nullptr) {
                GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                    "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
                    nullptr);
                static const GDBusInterfaceVTable table = {&FakeFileManager::call, nullptr, nullptr, {}};
                // The object is registered before the well-known name is requested, so a caller
                // that finds the name also finds the object behind it.
                g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                  &table, this, nullptr, nullptr);
                g_dbus_node_info_unref(node);
                GVariant* owned = g_dbus_connection_call_sync(
                    connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                    nullptr, nullptr);
                if (owned != nullptr) g_variant_unref(owned);
            }
            // Set even when the connection failed, or the constructor would wait forever. The test
            // then fails on its comparison, since nothing was recorded.
            ready.set_value();
            g_main_loop_run(loop_);
        });
        started.wait();
    }

    // The daemon runs on its own and holds the test's output pipe open; it must end before the
    // child process does.
    void stopBus() {
        // The check keeps -1 away from kill, which would take it as every process the user may
        // signal. Clearing the number afterwards makes a second call do nothing.
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
        daemon_ = -1;
    }

    std::string shown() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    // Runs on the loop's thread. For one file it records "ShowItems:", a space and the file's URI.
    static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        // The "&s" parts borrow their text from the message, so the strings are copied into shown_
        // before the reply. The startup id is fetched only because the format has to cover both
        // arguments.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const char* uri = nullptr;
        const std::lock_guard lock(manager->mutex_);
        manager->shown_ += std::string(method) + ":";
        while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_ += std::string(" ") + uri;
        g_variant_iter_free(uris);
        // Replying last means that a caller who waits for the answer finds the record complete.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    int daemon_ = -1;
    // Neither joined nor detached. Destroying a joinable thread ends the process through
    // std::terminate, so the object must live until std::exit, which does not destroy locals.
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    // Guards shown_, which the loop's thread appends to while the test's thread may read it.
    std::mutex mutex_;
    std::string shown_;
};

class WorkspaceTest : public ::testing::Test {
protected:
    // EXPECT_EXIT reads the style when it runs, so it has to be set before the test body starts.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// gone.txt shares its extension with packing.txt but is never written, so the third check holds
// that a fitting name alone yields no application.
TEST_F(WorkspaceTest, NamesTheApplicationATypeOpensInAndNoneForAnUnclaimedOne) {
    EXPECT_EXIT(
        {
            Desktop desktop;
            const bool named = defaultApplicationName(desktop.note("packing.txt")) == "Tovu Test Reader";
            const bool unclaimed = !defaultApplicationName(desktop.note("blob.bin")).has_value();
            const bool missing = !defaultApplicationName(desktop.note("gone.txt")).has_value();
            std::exit(named && unclaimed && missing ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The exit code tells which step failed: 2 if the unclaimed file was opened, 3 if the text file
// was not, 1 if the log differs. The log is also printed to stderr for the failure message.
TEST_F(WorkspaceTest, OpensAFileInItsApplication) {
    EXPECT_EXIT(
        {
            Desktop desktop;
            if (openWithDefaultApplication(desktop.note("blob.bin"))) std::exit(2);
            if (!openWithDefaultApplication(desktop.note("packing.txt"))) std::exit(3);
            const std::string log = desktop.waitForLog();
            std::fprintf(stderr, "%s", log.c_str());
            std::exit(log == "reader " + desktop.note("packing.txt").string() + "\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The expected line repeats the address character for character, so the escape, the query and the
// fragment must all reach the application unchanged.
TEST_F(WorkspaceTest, OpensAnAddressInTheApplicationForItsSchemeAndRefusesAnUnclaimedScheme) {
    EXPECT_EXIT(
        {
            Desktop desktop;
            if (openURL("gopher://example.org/1")) std::exit(2);
            if (openURL("")) std::exit(3);
            if (!openURL("https://example.org/a%20b?q=1&r=2#top")) std::exit(4);
            const std::string log = desktop.waitForLog();
            std::fprintf(stderr, "%s", log.c_str());
            std::exit(log == "browser https://example.org/a%20b?q=1&r=2#top\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Desktop's bus address leads nowhere, so no file manager can answer. The log must then name the
// folder holding the note, opened by the application for inode/directory, and not the note itself.
TEST_F(WorkspaceTest, WithoutAFileManagerOnTheBusRevealingOpensTheFolder) {
    EXPECT_EXIT(
        {
            Desktop desktop;
            if (!revealInFileManager(desktop.note("packing.txt"))) std::exit(2);
            const std::string log = desktop.waitForLog();
            std::fprintf(stderr, "%s", log.c_str());
            std::exit(log == "folder " + desktop.folder().string() + "\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkspaceTest, AFileManagerOnTheBusShowsTheFileItself) {
    EXPECT_EXIT(
        {
            Desktop desktop;
            FakeFileManager manager(desktop.folder());
            const bool revealed = revealInFileManager(desktop.note("packing.txt"));
            const std::string shown = manager.shown();
            manager.stopBus();
            std::fprintf(stderr, "%s\n", shown.c_str());
            std::exit(revealed && shown == "ShowItems: file://" + desktop.note("packing.txt").string() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovu::platform::workspace
