#include "TovuPlatform/process/ProcessRunner.h"

#include "TovuPlatform/process/ChildEnvironment.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace tovu::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) {
            ::close(read);
        }
        if (write >= 0) {
            ::close(write);
        }
    }
};

}  // namespace

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const ProcessRunOptions& options) {
    Pipe output;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    output.read = ends[0];
    output.write = ends[1];

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(executable.string());
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    ChildEnvironment environment;
    for (const auto& [name, value] : options.environment) environment.set(name, value);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own group, so that the time limit reaches what it starts too; default signal handling, so
    // that a SIGTERM this process ignores still ends it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environment.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "start " + executable.string());
    }
    ::close(output.write);
    output.write = -1;

    ProcessResult result;
    std::string collected;
    auto keep = [&](const char* bytes, std::size_t count) {
        std::size_t room = options.outputLimit - std::min(options.outputLimit, collected.size());
        collected.append(bytes, std::min(room, count));
        result.truncated = result.truncated || count > room;
    };
    const SteadyClock::time_point termAt = SteadyClock::now() + options.timeLimit;
    const SteadyClock::time_point killAt = termAt + options.killGrace;
    bool termSent = false, killSent = false, pipeOpen = true;
    std::optional<int> waitStatus;
    char buffer[65536];

    while (true) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            waitStatus = status;
            break;
        }
        SteadyClock::time_point now = SteadyClock::now();
        if (!termSent && now >= termAt) {
            ::kill(-pid, SIGTERM);
            termSent = true;
            result.timedOut = true;
        }
        if (termSent && !killSent && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killSent = true;
        }
        // Short waits find the program's end also while something it started holds the pipe open.
        auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>((termSent ? killAt : termAt) - now);
        int timeout = killSent ? 20 : int(std::clamp<std::chrono::milliseconds::rep>(untilNext.count(), 0, 20));
        if (!pipeOpen) {
            ::poll(nullptr, 0, timeout);
            continue;
        }
        pollfd ready{output.read, POLLIN, 0};
        if (::poll(&ready, 1, timeout) <= 0) {
            continue;
        }
        ssize_t count = ::read(output.read, buffer, sizeof buffer);
        if (count > 0) {
            keep(buffer, std::size_t(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            pipeOpen = false;
        }
    }
    // What the program wrote before it ended is in the pipe now; writers it left in the background
    // are not waited for.
    if (pipeOpen) {
        ::fcntl(output.read, F_SETFL, O_NONBLOCK);
        ssize_t count = 0;
        // Bounded, since a writer left in the background may keep the pipe full.
        for (int reads = 0; reads < 256 && (count = ::read(output.read, buffer, sizeof buffer)) > 0; ++reads) {
            keep(buffer, std::size_t(count));
        }
    }
    if (WIFEXITED(*waitStatus)) {
        result.status = WEXITSTATUS(*waitStatus);
    } else if (WIFSIGNALED(*waitStatus)) {
        result.status = WTERMSIG(*waitStatus);
        result.signaled = true;
    }
    result.output = repairedUTF8(collected);
    return result;
}

}  // namespace tovu::platform
