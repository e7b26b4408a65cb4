#pragma once

#include <filesystem>

namespace tovu {

// The path made absolute with "." and ".." resolved and without a trailing separator, the form in
// which the bridge keeps and compares folder paths. Reads nothing on disk.
inline std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace tovu
