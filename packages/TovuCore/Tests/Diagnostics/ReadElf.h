#pragma once

#include <filesystem>
#include <string>

namespace tovu::testing {

// The build id that `readelf -n` prints for a file; empty when it prints none.
std::string readelfBuildID(const std::filesystem::path& file);

}  // namespace tovu::testing
