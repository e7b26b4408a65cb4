#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Lexical operations on path text: they read no file and follow no symbolic link, so two paths
// that reach one folder through a link stay different here.
namespace tovu::platform {

// The path with "." components dropped, ".." components taking away the component before them,
// doubled separators collapsed and no trailing separator (but "/" stays "/").
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// Whether `path` is `root` or lies below it: once both are standardized, the path's text equals
// the root's or begins with it followed by "/". Letter case counts.
bool isSameOrBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// The rest of the standardized `path` after the standardized `root` and "/", when the path lies
// strictly below the root; none for the root itself and for anything outside it.
std::optional<std::string> relativePathBelow(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tovu::platform
