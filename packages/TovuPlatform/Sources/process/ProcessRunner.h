#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovu::platform {

// Runs an outside program to its end and collects what it printed: the commands a helper or an
// installer runs on the user's behalf (archivers, outside agents' command lines).
//
// Contract:
// - The executable is started directly with posix_spawn and the argument vector (no shell, so no
//   argument is ever interpreted); arguments[0] of the program is the executable's path. It runs in
//   a process group of its own with standard input on /dev/null and standard output and standard
//   error into one pipe, in the working folder and environment of this process, with the given
//   variables replaced or added. Descriptors of this process opened with O_CLOEXEC stay here.
// - The pipe is read while the program runs, so a chatty program never blocks on it. At most
//   outputLimit bytes are kept; the rest is read and dropped (truncated is set).
// - After timeLimit the program's group gets SIGTERM, and SIGKILL killGrace later if it has not
//   ended; the result then has timedOut set. The call always returns after the program's end
//   (reaped with waitpid), having read what the program's group wrote until then; output that a
//   process left behind in the background writes after the limit is not waited for.
// - output is UTF-8: ill-formed sequences are replaced by U+FFFD.
// - A program that cannot be started throws std::system_error with the posix_spawn error.
// - Safe to call from several threads at once; each call blocks its thread until the program ends.
struct ProcessRunOptions {
    std::chrono::milliseconds timeLimit = std::chrono::seconds(120);
    std::chrono::milliseconds killGrace = std::chrono::seconds(5);
    std::size_t outputLimit = 16 * 1024 * 1024;
    std::map<std::string, std::string> environment;  // set in the child, over this process's values
};

struct ProcessResult {
    // The exit status, or the number of the signal that ended the program when `signaled`.
    int status = 0;
    bool signaled = false;
    bool timedOut = false;
    bool truncated = false;
    std::string output;
};

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const ProcessRunOptions& options = {});

}  // namespace tovu::platform
