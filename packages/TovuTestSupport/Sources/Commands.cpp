/*
 * Runs shell commands for tests, either collecting what they print or failing the test.
 */
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace tovu::testing {

CommandOutput runCommand(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit status, so it counts as not succeeded whatever it
    // printed.
    result.succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

void ffmpeg(const std::string& arguments, const std::filesystem::path& output) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + output.string() + "'";
    // ASSERT_EQ returns from this function only, so the caller carries on after a failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace tovu::testing
