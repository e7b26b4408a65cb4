#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovu::platform {

// A child program talking over its standard input and output, one line at a time. Its standard
// error is read continuously on a thread of its own and only its last few kilobytes are kept, so
// a chatty child can never block on a full pipe. Not for use from several threads at once.
class ChildProcess {
public:
    // Starts `arguments[0]` (a path, not searched) with the rest as its arguments. Throws
    // std::system_error when it cannot be started.
    explicit ChildProcess(std::vector<std::string> arguments);
    // Kills the child if it still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes all of `bytes`; false when the child no longer reads (it exited or closed its input).
    bool write(std::string_view bytes);
    // The next line of standard output without its line feed; none at end of output. A line
    // longer than `limit` bytes is cut off there (the rest of it is skipped).
    std::optional<std::string> readLine(std::size_t limit = 64 * 1024 * 1024);
    // The end of what the child wrote to standard error.
    std::string errorTail() const;
    // Whether the child has ended (exited or was killed). Leaves it unreaped, so its process id
    // stays its own until kill() or the destructor reaps it. Does not block.
    bool hasExited() const;

    void kill();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string buffered_;
    bool discarding_ = false;
    std::thread errorReader_;
    mutable std::mutex errorLock_;
    std::string errorTail_;
    bool reaped_ = false;
};

}  // namespace tovu::platform
