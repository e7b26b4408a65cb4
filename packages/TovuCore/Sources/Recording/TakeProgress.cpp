/*
 * Both status() and set() turn the audio path into the same standardized key under one lock, and
 * status() returns a copy of the text, so a reader holds nothing that a later set() could change.
 */
#include "TovuCore/Recording/TakeProgress.h"

#include "TovuPlatform/fs/PathText.h"

namespace tovu {

TakeProgress& TakeProgress::shared() {
    // Allocated once and not deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static TakeProgress& progress = *new TakeProgress();
    return progress;
}

std::optional<std::string> TakeProgress::status(const std::filesystem::path& audio) const {
    std::lock_guard guard(lock_);
    const auto found = statuses_.find(platform::standardizedPath(audio).string());
    if (found == statuses_.end()) return std::nullopt;
    return found->second;
}

void TakeProgress::set(const std::optional<std::string>& status, const std::filesystem::path& audio) {
    std::lock_guard guard(lock_);
    const std::string key = platform::standardizedPath(audio).string();
    if (status) {
        statuses_[key] = *status;
    } else {
        statuses_.erase(key);
    }
}

}  // namespace tovu
