#pragma once

#include <filesystem>

// Where the local diagnostic files live unless the durability journal was pointed elsewhere.
namespace tovu::DiagnosticsPaths {

// "Library/Logs/Tovu" under the home folder; under a test runner "Tovu-Test-Diagnostics" in the
// temporary folder instead. Worked out on every call; never created here.
std::filesystem::path directory();

}  // namespace tovu::DiagnosticsPaths
