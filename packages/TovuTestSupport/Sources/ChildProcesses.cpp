#include "TovuTestSupport/ChildProcesses.h"

#include "TovuPlatform/process/ChildEnvironment.h"
#include "TovuPlatform/process/ProcessInfo.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tovu::testing {

ChildEnd runTestInChild(std::string_view testName,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
    // Everything the child needs is made before the fork: between fork and exec a child of a
    // process with other threads may only make system calls. A lock another thread held at the
    // fork (the allocator's, say) stays held in the child for good.
    std::string self = platform::ProcessInfo::executablePath();
    std::string filter = "--gtest_filter=" + std::string(testName);
    platform::ChildEnvironment childEnvironment;
    for (const auto& [name, value] : environment) childEnvironment.set(name, value);
    childEnvironment.set("TOVU_TEST_CHILD", "1");
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execve(argv[0], argv, childEnvironment.envp());
        ::_exit(127);
    }
    ChildEnd end;
    int status = 0;
    if (child < 0) return end;  // no child: neither an exit nor a signal
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return end;
    }
    if (WIFEXITED(status)) {
        end.exitStatus = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

bool isTestChild() { return std::getenv("TOVU_TEST_CHILD") != nullptr; }

int RandomKills::end(pid_t child) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    int status = 0;
    if (!pace_) {
        ::waitpid(child, &status, 0);
        pace_ = Clock::now() - started;
        return status;
    }
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(*pace_ * reach_).count();
    const auto moment = started + std::chrono::microseconds(random_() % std::max<std::int64_t>(limit, 1));
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < moment) ::usleep(200);
    if (ended == child) {
        pace_ = Clock::now() - started;
    } else {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return status;
}

}  // namespace tovu::testing
