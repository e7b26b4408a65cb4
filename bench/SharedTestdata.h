#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tovu::bench {

// A folder of the reference data made outside the project (`testdata/<name>` of the shared
// folder): in $TOVU_SHARED_DIR, or in the nearest "shared" folder above this program; none when
// neither holds it.
inline std::optional<std::filesystem::path> sharedTestdata(const std::string& name) {
    const std::filesystem::path inside = std::filesystem::path("testdata") / name;
    if (const char* shared = std::getenv("TOVU_SHARED_DIR"); shared != nullptr && *shared != '\0') {
        return std::filesystem::path(shared) / inside;
    }
    for (auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path(); folder != folder.parent_path();
         folder = folder.parent_path()) {
        if (std::filesystem::is_directory(folder / "shared" / inside)) return folder / "shared" / inside;
    }
    return std::nullopt;
}

}  // namespace tovu::bench
