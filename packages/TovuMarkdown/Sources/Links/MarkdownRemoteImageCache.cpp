/*
 * Keeps picture bytes in one folder, a file per hashed key, and decides when a stale one may be
 * fetched again. Reads and writes meet only at the path computed from the key, with no lock
 * between them. The table of granted fetches lives in memory alone, so a new process starts with
 * none recorded. The order to follow is read, then claim with the hit's date, then fetch and write
 * if the claim is granted.
 */
#include "TovuMarkdown/Links/MarkdownRemoteImageCache.h"

#include "TovuMarkdown/Links/CacheFolderSweep.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/log/Logger.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

namespace tovu {

namespace {
const platform::Logger& logger() {
    static const platform::Logger& instance = *new platform::Logger("app.tovu", "links");
    return instance;
}
}  // namespace

MarkdownRemoteImageCache::MarkdownRemoteImageCache(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

std::filesystem::path MarkdownRemoteImageCache::sharedDirectory() {
    return platform::cachesDirectory() / platform::MainBundle::object("CFBundleIdentifier").value_or("app.tovu") /
           "RichLinkImages";
}

MarkdownRemoteImageCache& MarkdownRemoteImageCache::shared() {
    static MarkdownRemoteImageCache& cache = []() -> MarkdownRemoteImageCache& {
        // Never destroyed: the sweep and late callers on other threads may outlive main's statics.
        auto* made = new MarkdownRemoteImageCache(sharedDirectory());
        // Runs on the pool so that the first caller does not wait for the disk; the bare pointer
        // stays valid because the cache is never deleted.
        platform::ThreadPool::shared().async([made] { made->sweep(sweepLimitBytes); });
        return *made;
    }();
    return cache;
}

std::filesystem::path MarkdownRemoteImageCache::fileURL(std::string_view key) const {
    // The name is 64 hex digits whatever the key holds, so slashes or great length in an address
    // cannot affect the path.
    return directory_ / platform::sha256Hex(key);
}

void MarkdownRemoteImageCache::write(std::string_view data, std::string_view key) const {
    try {
        platform::createDirectories(directory_, 0700);
        platform::writeFileAtomically(fileURL(key), data, 0600);
    } catch (const std::exception& error) {
        logger().error("Rich link image cache write failed at {}: {}", directory_.string(), error.what());
    }
}

std::optional<MarkdownRemoteImageCache::Hit> MarkdownRemoteImageCache::read(std::string_view key) const {
    const auto file = fileURL(key);
    Hit hit;
    try {
        hit.data = platform::readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (hit.data.empty()) return std::nullopt;
    try {
        hit.storedAt = platform::itemInfo(file, platform::SymbolicLinks::follow).modifiedAt;
    } catch (const std::exception&) {
        // The bytes are still served; the distant past counts as older than `timeToLive`, so a
        // claim goes on to the attempt table.
        hit.storedAt = Date::distantPast();
    }
    return hit;
}

std::optional<std::string> MarkdownRemoteImageCache::storedData(std::string_view key) const {
    auto hit = read(key);
    if (!hit) return std::nullopt;
    return std::move(hit->data);
}

bool MarkdownRemoteImageCache::claimRevalidation(std::string_view key, Date storedAt, Date now) {
    // The common case, a fresh picture, takes no lock and records nothing.
    if (!(now.secondsSince(storedAt) > timeToLive)) return false;
    // Search and update share one lock, so of two threads asking at once only one is granted. For
    // a picture stored at second 0, a claim at 90000 is granted, one at 100000 refused, and one at
    // 176400 granted again, exactly 86400 later.
    const std::lock_guard guard(lock_);
    const auto attempt = revalidationAttempts_.find(key);
    if (attempt != revalidationAttempts_.end()) {
        if (now.secondsSince(attempt->second) < timeToLive) return false;
        attempt->second = now;
    } else {
        revalidationAttempts_.emplace(std::string(key), now);
    }
    return true;
}

void MarkdownRemoteImageCache::sweep(std::uint64_t limitBytes) const { sweepCacheFolder(directory_, limitBytes); }

}  // namespace tovu
