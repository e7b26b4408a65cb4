/*
 * Runs the helper program as a child process and talks to it in lines over two pipes, with its
 * standard error going to a temporary file. The constructor starts the child, send and readLine
 * exchange data, and finish closes the input, waits for the exit and records peak memory.
 * Descriptors and the process id become -1 once released, which lets finish, kill and the
 * destructor follow one another. The static run shows the whole sequence for a fixed input.
 */
#include "Support/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

std::string requestLine(const std::string& command, const std::filesystem::path& directory,
                        const nlohmann::json& extra) {
    // `command` and `directory` are set last, so they replace keys of the same name in `extra`.
    // dump() escapes line feeds inside strings, which keeps the request on one line.
    nlohmann::json json = extra;
    json["command"] = command;
    json["directory"] = directory.string();
    return json.dump() + "\n";
}

HelperProcess::HelperProcess(const std::filesystem::path& workingDirectory, std::size_t addressSpaceLimit) {
    const char* configured = std::getenv("TOVU_VESK");
    if (configured == nullptr) {
        throw std::runtime_error("TOVU_VESK is not set");
    }
    // Made absolute before the fork, because the child may change directory before it executes the
    // program.
    const std::string path = std::filesystem::absolute(configured).string();
    const char* program = path.c_str();
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-stderr-XXXXXX").string();
    // mkstemp replaces the X's in place, so `pattern` holds the real file name afterwards.
    const int errorFd = ::mkstemp(pattern.data());
    errorFile_ = pattern;
    int toChild[2];
    int fromChild[2];
    if (errorFd < 0 || ::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start the helper");
    }
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored by now, so writing to a helper that has exited makes send() throw instead
    // of ending the test process.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(127);
        }
        // Set between fork and exec, the limit binds the helper but not the test process.
        if (addressSpaceLimit != 0) {
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(127);
            }
        }
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(errorFd);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends are closed here by now. A write end of its output left open in this process
    // would keep readLine from ever seeing the end.
    input_ = toChild[1];
    output_ = fromChild[0];
}

// Waits without a time limit for a child still running, so one that ignores the end of its input
// needs kill() first.
HelperProcess::~HelperProcess() {
    if (pid_ > 0) {
        finish();
    }
    if (output_ >= 0) {
        ::close(output_);
    }
    std::error_code error;
    std::filesystem::remove(errorFile_, error);
}

void HelperProcess::send(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A pipe may take only part of the bytes, hence the loop.
        const ssize_t count = ::write(input_, bytes.data() + written, bytes.size() - written);
        if (count <= 0) {
            throw std::runtime_error("the helper stopped reading");
        }
        written += std::size_t(count);
    }
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Looks in the buffer before the clock, so a line already received is returned even with a
        // timeout of zero. After reading "a\nb", this returns "a" and keeps "b" for the next call.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) {
            return std::nullopt;
        }
        pollfd poller{output_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check, so the limit holds for
        // the whole call, not for each wait.
        if (::poll(&poller, 1, int(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count <= 0) {
            ::close(output_);
            // Later calls then return at once, and the destructor does not close the descriptor
            // twice.
            output_ = -1;
            // A last line without a line feed is still handed out, once.
            if (!buffered_.empty()) {
                std::string rest = std::move(buffered_);
                buffered_.clear();
                return rest;
            }
            return std::nullopt;
        }
        buffered_.append(chunk, std::size_t(count));
    }
}

void HelperProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

std::vector<std::string> HelperProcess::remainingLines() {
    std::vector<std::string> lines;
    while (auto line = readLine()) {
        lines.push_back(*line);
    }
    return lines;
}

// Take the status from the first call: once the child is reaped, a further call has nothing to
// wait for and returns 0.
int HelperProcess::finish() {
    closeInput();
    int status = 0;
    if (pid_ > 0) {
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        // Linux reports ru_maxrss in units of 1024 bytes.
        peakResident_ = std::size_t(usage.ru_maxrss) * 1024;
        pid_ = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HelperProcess::kill() {
    // The check matters: a pid of -1 would send the signal to every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    finish();
}

// The file is removed with the object, so read it before then, and after finish() for the complete
// text.
std::string HelperProcess::standardError() const { return tovu::testing::readFile(errorFile_); }

HelperProcess::Run HelperProcess::run(const std::string& input, const std::filesystem::path& workingDirectory) {
    HelperProcess process(workingDirectory);
    process.send(input);
    // The end of input tells the helper that no more requests follow; without it, remainingLines
    // would wait for its timeout.
    process.closeInput();
    Run result;
    result.lines = process.remainingLines();
    result.status = process.finish();
    result.standardError = process.standardError();
    return result;
}

}  // namespace tovu::vesk::testing
