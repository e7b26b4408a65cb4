#include "TovuTestSupport/ChildProcesses.h"

#include "TovuPlatform/process/ProcessInfo.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tovu::testing {

ChildEnd runTestInChild(std::string_view testName,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
    const std::string& self = platform::ProcessInfo::executablePath();
    const std::string filter = "--gtest_filter=" + std::string(testName);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("TOVU_TEST_CHILD", "1", 1);
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execl(self.c_str(), self.c_str(), filter.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exitStatus = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

bool isTestChild() { return std::getenv("TOVU_TEST_CHILD") != nullptr; }

}  // namespace tovu::testing
