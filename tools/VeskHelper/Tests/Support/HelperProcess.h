#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovu::vesk::testing {

// A request line with its line feed: `extra` keys, then "command" and "directory".
std::string requestLine(const std::string& command, const std::filesystem::path& directory,
                        const nlohmann::json& extra = nlohmann::json::object());

// The built tovu-vesk (path in TOVU_VESK) running as a child process: request lines go to its
// standard input, event lines come back from its standard output, and its standard error is
// collected in a file.
class HelperProcess {
public:
    // `addressSpaceLimit`, when not 0, bounds the child's address space (RLIMIT_AS) in bytes.
    explicit HelperProcess(const std::filesystem::path& workingDirectory = {}, std::size_t addressSpaceLimit = 0);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Writes raw bytes; a request line must bring its own terminator.
    void send(const std::string& bytes);
    // The next line of standard output without its line feed, or nothing at end of output or
    // after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void closeInput();
    // Closes standard input, reads what is left and returns the exit status (-1 for a signal).
    int finish();
    // Kills the helper (SIGKILL) and reaps it, for one that does not answer.
    void kill();
    // After finish(): the most memory the process ever had resident, in bytes.
    std::size_t peakResidentBytes() const { return peakResident_; }

    pid_t pid() const { return pid_; }

    std::vector<std::string> remainingLines();
    std::string standardError() const;

    // Runs the helper on `input` to its end.
    struct Run {
        std::vector<std::string> lines;
        std::string standardError;
        int status;
    };
    static Run run(const std::string& input, const std::filesystem::path& workingDirectory = {});

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::filesystem::path errorFile_;
    std::size_t peakResident_ = 0;
};

}  // namespace tovu::vesk::testing
