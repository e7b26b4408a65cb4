#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovu::platform {

// The machine's stable identity, the systemd machine id: 32 lower-case hexadecimal digits made
// once when the system was installed. Files that record it notice when they reach another
// machine. None when no valid id can be read.
std::optional<std::string> machineIdentifier();

// The same, read from the given files in turn (for tests).
std::optional<std::string> machineIdentifier(std::initializer_list<std::filesystem::path> candidates);

}  // namespace tovu::platform
