#pragma once

#include <filesystem>
#include <string>

namespace tovu::testing {

// The build id that `readelf -n` prints for a file; empty when it prints none.
std::string readelfBuildID(const std::filesystem::path& file);

// What a shell command prints on standard output, and whether it exited with 0.
struct CommandOutput {
    std::string output;
    bool succeeded = false;
};
CommandOutput runCommand(const std::string& command);

}  // namespace tovu::testing
