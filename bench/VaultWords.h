#pragma once

// The words and the file writing of the agent benchmarks' generated vaults.

#include <filesystem>
#include <fstream>
#include <string>

namespace tovu::bench {

inline const char* const vaultWords[] = {"garden", "budget",  "review",  "travel", "recipe",  "meeting",
                                         "design", "invoice", "roadmap", "sprint", "reading", "workout",
                                         "family", "project", "archive", "weekly"};

inline void writeVaultFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace tovu::bench
