/*
 * Supplies a deliberate crash in a separate process, and the build id to compare its report with.
 * runCrashingChild forks, puts the crash kind and folder in the child's environment and executes
 * this program again, filtered to the one test that installs the handler and crashes. The parent
 * waits and turns the wait status into a signal number.
 */
#include "CrashingChild.h"

#include "TovuCore/Diagnostics/CrashSignalHandler.h"
#include "TovuPlatform/process/ProcessInfo.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovu::testing {

namespace {

constexpr const char* howVariable = "TOVU_TEST_CRASH_HOW";
constexpr const char* folderVariable = "TOVU_TEST_CRASH_FOLDER";

// A store into a page without access: a real fault, and not undefined behaviour that the
// sanitizers would stop first.
[[gnu::noinline]] void crashByWriteToProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Runs only inside the child that runCrashingChild starts; skipped in an ordinary test run.
TEST(CrashingChild, crashesAsAsked) {
    const char* how = std::getenv(howVariable);
    const char* folder = std::getenv(folderVariable);
    // Checked before a std::string is built from either value, which a null pointer does not
    // allow.
    if (how == nullptr || folder == nullptr) {
        GTEST_SKIP() << "only the crash tests run this, in a child process";
    }
    CrashSignalHandler::install({folder, "1.2"});
    if (std::string(how) == "segv") {
        crashByWriteToProtectedPage();
    } else {
        std::abort();
    }
}

}  // namespace

int runCrashingChild(const std::string& how, const std::filesystem::path& pendingDirectory) {
    const pid_t child = ::fork();
    if (child == 0) {
        // A core size limit of zero survives exec, so the intended crash leaves no core file
        // behind.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv(howVariable, how.c_str(), 1);
        ::setenv(folderVariable, pendingDirectory.c_str(), 1);
        // The variables are set after the fork, so the parent's own environment stays unchanged.
        const std::string& self = platform::ProcessInfo::executablePath();
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=CrashingChild.crashesAsAsked", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Zero covers every normal exit, also the 127 of a child whose exec failed.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string readelfBuildID(const std::filesystem::path& file) {
    const std::string command = "readelf -n '" + file.string() + "'";
    // The deleter runs pclose on every return path, also when the loop stops at the first match.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return {};
    }
    char line[512];
    const std::string marker = "Build ID: ";
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        // For "    Build ID: 3fa9c1" and a newline, the text after the marker is cut at the line
        // break, giving "3fa9c1".
        if (const auto at = text.find(marker); at != std::string::npos) {
            text = text.substr(at + marker.size());
            return text.substr(0, text.find_first_of(" \r\n"));
        }
    }
    return {};
}

}  // namespace tovu::testing
