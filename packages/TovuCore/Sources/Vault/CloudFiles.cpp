/*
 * Tells whether an item is present, represented by a placeholder or absent, and maps names to
 * placeholders and back, leaving the naming rule to the platform layer.
 */
#include "TovuCore/Vault/CloudFiles.h"

#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

namespace tovu::CloudFiles {

Presence presence(const std::filesystem::path& url) {
    // The item is tested first, so a placeholder lying beside an existing file is ignored.
    if (platform::itemExists(url)) return Presence::downloaded;
    return platform::itemExists(placeholderURL(url)) ? Presence::cloudOnly : Presence::absent;
}

void requestDownload(const std::filesystem::path& url) { platform::requestCloudDownload(url); }

std::filesystem::path placeholderURL(const std::filesystem::path& url) {
    return url.parent_path() / platform::cloudPlaceholderName(url.filename().string());
}

}  // namespace tovu::CloudFiles

namespace tovu::ICloudPlaceholder {

std::optional<std::string> standingFor(std::string_view name) { return platform::nameStandingFor(name); }

std::optional<std::filesystem::path> file(const std::filesystem::path& placeholder) {
    // Only the last component is matched; the standardized parent is then joined with the name it
    // stands for.
    const std::filesystem::path standardized = platform::standardizedPath(placeholder);
    const auto name = platform::nameStandingFor(standardized.filename().native());
    if (!name) return std::nullopt;
    return standardized.parent_path() / *name;
}

}  // namespace tovu::ICloudPlaceholder
