/*
 * Runs shell commands through a pipe and collects their standard output; readelfBuildID uses this
 * to cut the build id out of what readelf prints.
 */
#include "OutsideTools.h"

#include <sys/wait.h>

#include <cstdio>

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
    // pclose gives -1 on error and otherwise a wait status. A command ended by a signal has no
    // exit code, so WIFEXITED is asked before WEXITSTATUS.
    result.succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string readelfBuildID(const std::filesystem::path& file) {
    const std::string output = runCommand("readelf -n '" + file.string() + "'").output;
    const std::string marker = "Build ID: ";
    const auto at = output.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + marker.size();
    return output.substr(start, output.find_first_of(" \r\n", start) - start);
}

}  // namespace tovu::testing
