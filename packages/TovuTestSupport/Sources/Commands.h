#pragma once

#include <string>

namespace tovu::testing {

// What a shell command printed on standard output, and whether it exited with 0.
struct CommandOutput {
    std::string output;
    bool succeeded = false;
};

// Runs a command through /bin/sh, for checking results against outside tools.
CommandOutput runCommand(const std::string& command);

}  // namespace tovu::testing
