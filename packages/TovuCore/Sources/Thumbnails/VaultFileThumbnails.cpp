/*
 * Keeps pictures in a least-recently-used cache: a list in order of use and a map from key to list
 * position. On a miss, thumbnail() runs the generator and stores what it made, while cached()
 * stops after the look-up. One mutex guards the list, the map and the counter.
 */
#include "TovuCore/Thumbnails/VaultFileThumbnails.h"

#include "TovuPlatform/image/FileThumbnail.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace tovu {

VaultFileThumbnails& VaultFileThumbnails::shared() {
    // Never destroyed, so a background thread still working at process exit does not meet a dead
    // cache.
    static VaultFileThumbnails& instance = *new VaultFileThumbnails(platform::fileThumbnail);
    return instance;
}

VaultFileThumbnails::VaultFileThumbnails(Generator generator) : generator_(std::move(generator)) {}

std::int64_t VaultFileThumbnails::generatedCount() const {
    std::lock_guard lock(mutex_);
    return generated_;
}

std::int64_t VaultFileThumbnails::pixelCount(double side, double scale) {
    return static_cast<std::int64_t>(std::trunc(side * scale));
}

std::string VaultFileThumbnails::key(const VaultFile& file, std::int64_t pixels) {
    // fmt writes a double in the shortest form that reads back to the same value.
    return fmt::format("{}|{}|{}|{}", file.url.native(), file.modifiedAt.referenceDateSeconds(), file.size.value_or(-1),
                       pixels);
}

VaultFileThumbnails::Picture VaultFileThumbnails::cached(const VaultFile& file, double side, double scale) {
    return lookUp(key(file, pixelCount(side, scale)));
}

VaultFileThumbnails::Picture VaultFileThumbnails::thumbnail(const VaultFile& file, double side, double scale) {
    if (!file.isDownloaded) {
        return nullptr;
    }
    const std::int64_t pixels = pixelCount(side, scale);
    const std::string fileKey = key(file, pixels);
    if (auto picture = lookUp(fileKey)) {
        return picture;
    }
    {
        // The lock covers only the counter. The generator runs without it, so a slow file does not
        // hold up cached() on another thread.
        std::lock_guard lock(mutex_);
        ++generated_;
    }
    // The upper bound keeps the cast to int exact; a side of 0.5 at scale 1 truncates to 0 and
    // gives none.
    if (pixels <= 0 || pixels > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    auto made = generator_(file.url, static_cast<int>(pixels));
    if (!made) {
        return nullptr;
    }
    auto picture = std::make_shared<const platform::Image>(std::move(*made));
    store(fileKey, picture);
    return picture;
}

VaultFileThumbnails::Picture VaultFileThumbnails::lookUp(const std::string& fileKey) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(fileKey);
    if (found == entries_.end()) {
        return nullptr;
    }
    // splice() moves the node without invalidating iterators, so the map entry stays right.
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
}

void VaultFileThumbnails::store(const std::string& fileKey, Picture picture) {
    std::lock_guard lock(mutex_);
    // Two threads that missed the same key both arrive here; the second replaces the picture
    // instead of adding a second node.
    if (const auto found = entries_.find(fileKey); found != entries_.end()) {
        found->second->second = std::move(picture);
        recent_.splice(recent_.begin(), recent_, found->second);
        return;
    }
    recent_.emplace_front(fileKey, std::move(picture));
    entries_[fileKey] = recent_.begin();
    if (recent_.size() > countLimit) {
        // The map entry goes first, because its key is read from the node that pop_back()
        // destroys.
        entries_.erase(recent_.back().first);
        recent_.pop_back();
    }
}

}  // namespace tovu
