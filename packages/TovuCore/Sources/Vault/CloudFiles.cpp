#include "TovuCore/Vault/CloudFiles.h"

#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu::CloudFiles {

Presence presence(const std::filesystem::path& url) {
    if (platform::itemExists(url)) return Presence::downloaded;
    return platform::itemExists(placeholderURL(url)) ? Presence::cloudOnly : Presence::absent;
}

void requestDownload(const std::filesystem::path& url) { platform::requestCloudDownload(url); }

std::filesystem::path placeholderURL(const std::filesystem::path& url) {
    return url.parent_path() / platform::cloudPlaceholderName(url.filename().string());
}

}  // namespace tovu::CloudFiles
