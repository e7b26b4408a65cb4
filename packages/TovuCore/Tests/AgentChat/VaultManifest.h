#pragma once

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <string>

namespace tovu::agenttest {

// Every entry under the root by its vault-relative path: a file's SHA-256, or "folder". Hidden
// entries (and what lies in hidden folders) are left out.
inline std::map<std::string, std::string> manifest(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (name.front() == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        files[fs::relative(it->path(), root).string()] =
            it->is_directory() ? "folder" : platform::sha256Hex(testing::readFile(it->path()));
    }
    return files;
}

}  // namespace tovu::agenttest
