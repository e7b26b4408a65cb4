/*
 * Starts a shell under dbus-run-session whose generated script unlocks a keyring, publishes the
 * bus address in a file and then blocks on its standard input. The constructor polls for that
 * file, and the address read from it is what makes isRunning() true. run() and environment() hand
 * the same address and HOME to other programs. The pipe's write end sets the session's length:
 * once the destructor closes it, the script's cat meets the end of its input and the holder can be
 * reaped.
 */
#include "TovuTestSupport/KeyringSession.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tovu::testing {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool haveKeyringTools() {
    return runCommand("command -v dbus-run-session && command -v gnome-keyring-daemon && command -v secret-tool")
        .succeeded;
}

KeyringSession::KeyringSession(const TemporaryDirectory& home) : folder_(home.path()), home_(home / "home") {
    const auto script = folder_ / "keyring-session.sh";
    const auto addressFile = folder_ / "bus-address";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the shell reads it. The script writes the address to a .part file and moves it into
    // place, so that the polling below never finds a half-written address.
    std::ofstream(script) << "set -u\n"
                          << "export HOME='" << home_.string() << "'\n"
                          << "mkdir -p \"$HOME\"\n"
                          << "unset XDG_DATA_HOME XDG_RUNTIME_DIR\n"
                          << "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
                          // The daemon answers before it owns its bus name; a request sent earlier
                          // would start a second one through bus activation.
                          << "gdbus wait --session --timeout 60 org.freedesktop.secrets || exit 1\n"
                          << "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '" << addressFile.string() << ".part'\n"
                          << "mv '" << addressFile.string() << ".part' '" << addressFile.string()
                          << "'\n"
                          // Holds the bus until this process closes the pipe or dies.
                          << "cat >/dev/null\n";

    int pipeEnds[2];
    // Close-on-exec keeps the write end out of the child. A copy held there would keep cat from
    // ever seeing the end of its input. The copy made as standard input below does not carry the
    // flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    // Daemons the bus starts inherit its output, which would keep a reader of it waiting.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "dbus-run-session";
    std::string separator = "--";
    std::string shell = "sh";
    std::string path = script.string();
    char* argv[] = {program.data(), separator.data(), shell.data(), path.data(), nullptr};
    const int spawned = posix_spawnp(&holder_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    // Stored before the spawn result is looked at, so that the destructor closes it after a failed
    // start too.
    holdOpen_ = pipeEnds[1];
    if (spawned != 0) {
        // The pid is not to be relied on after a failed spawn; -1 keeps the destructor from
        // waiting for it.
        holder_ = -1;
        failure_ = "dbus-run-session could not be started";
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(60));
    while (!std::filesystem::exists(addressFile)) {
        int status = 0;
        // A script that gives up, as when gdbus wait fails, ends the holder before the file
        // appears. This call has then reaped it, so the pid is cleared and not waited for a second
        // time.
        if (::waitpid(holder_, &status, WNOHANG) == holder_) {
            holder_ = -1;
            failure_ = "the session bus or its keyring daemon ended while starting";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // holder_ stays set, as the process has not been reaped; the destructor still closes
            // the pipe and waits for it.
            failure_ = "the keyring daemon did not take its bus name within a minute";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    address_ = contents(addressFile);
}

KeyringSession::~KeyringSession() {
    // The pipe must be closed before the wait: the script ends only when its input does, so the
    // other order would block for good.
    if (holdOpen_ >= 0) ::close(holdOpen_);
    if (holder_ > 0) {
        int status = 0;
        while (::waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::vector<std::pair<std::string, std::string>> KeyringSession::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"HOME", home_.string()}};
}

std::string KeyringSession::run(const std::string& probe, const std::string& script) const {
    if (!isRunning()) return "";
    // Each call gets its own pair of files, script-1.sh and result-1.txt for the first, so a later
    // run does not overwrite an earlier one.
    const int number = ++scripts_;
    const auto path = folder_ / ("script-" + std::to_string(number) + ".sh");
    const auto result = folder_ / ("result-" + std::to_string(number) + ".txt");
    std::ofstream(path) << "set -u\n"
                        << "export HOME='" << home_.string() << "'\n"
                        << "export DBUS_SESSION_BUS_ADDRESS='" << address_ << "'\n"
                        << "unset XDG_DATA_HOME XDG_RUNTIME_DIR\n"
                        << "probe='" << probe << "'\n"
                        << "{\n"
                        << script << "\n} > '" << result.string() << "'\n";
    // A daemon that a request starts through bus activation is the bus's child, but the output
    // goes to a file all the same, so that nothing but the script can hold the capture open.
    runCommand("sh '" + path.string() + "' >/dev/null 2>&1");
    // Only standard output reaches the result file. What the script printed before failing is
    // still returned, since its exit status is not looked at.
    return contents(result);
}

std::string inKeyringSession(const TemporaryDirectory& home, const std::string& probe, const std::string& script) {
    const KeyringSession session(home);
    // ADD_FAILURE does not return; run() below then gives an empty string for the session that did
    // not start.
    if (!session.isRunning()) ADD_FAILURE() << "no keyring session: " << session.failure();
    return session.run(probe, script);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line feed still counts, while a closing line feed adds no empty
        // line: "a\n" gives one line, and "a\n\nb" gives "a", an empty line and "b".
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tovu::testing
