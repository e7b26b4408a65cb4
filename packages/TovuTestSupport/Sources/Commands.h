#pragma once

#include <filesystem>
#include <string>

namespace tovu::testing {

// What a shell command printed on standard output, and whether it exited with 0.
struct CommandOutput {
    std::string output;
    bool succeeded = false;
};

// Runs a command through /bin/sh, for checking results against outside tools.
CommandOutput runCommand(const std::string& command);

// Writes `output` with ffmpeg from its `arguments` (inputs, filters, codecs), failing the test when
// ffmpeg fails. Standard input stays closed to ffmpeg, which would otherwise wait on it.
void ffmpeg(const std::string& arguments, const std::filesystem::path& output);

}  // namespace tovu::testing
