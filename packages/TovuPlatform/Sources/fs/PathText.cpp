/*
 * Compares paths as standardized text, with the root's text ending in a separator.
 */
#include "TovuPlatform/fs/PathText.h"

namespace tovu::platform {
namespace {

// The standardized text of a root with its separator, so that "/v" does not take "/vault" in.
std::string prefixOf(const std::filesystem::path& root) {
    std::string prefix = standardizedPath(root).native();
    // The root "/" already ends in one; "//" would match nothing.
    if (!prefix.ends_with('/')) prefix += '/';
    return prefix;
}

}  // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // "/a/b/" has no filename and loses its slash; "/" has no relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool isSameOrBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::string text = standardizedPath(path).native();
    const std::string prefix = prefixOf(root);
    // The second test accepts the root itself: "/v" plus "/" equals "/v/".
    return text.starts_with(prefix) || text + '/' == prefix;
}

std::optional<std::string> relativePathBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::string text = standardizedPath(path).native();
    const std::string prefix = prefixOf(root);
    // Under the root "/", the path "/" is the whole prefix and leaves no rest.
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    return text.substr(prefix.size());
}

}  // namespace tovu::platform
