#pragma once

#include <filesystem>
#include <string>

namespace tovu::testing {

// Runs this test program again as a child that installs the crash signal handler with the given
// pending folder and then crashes the way `how` names ("segv" or "abort"). Answers the signal
// that ended the child, or 0 when it did not end by a signal.
int runCrashingChild(const std::string& how, const std::filesystem::path& pendingDirectory);

// The build id that `readelf -n` prints for a file; empty when it prints none.
std::string readelfBuildID(const std::filesystem::path& file);

}  // namespace tovu::testing
