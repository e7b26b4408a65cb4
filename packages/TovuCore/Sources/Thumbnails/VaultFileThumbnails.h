#pragma once

#include "TovuCore/Vault/VaultFile.h"
#include "TovuPlatform/image/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovu {

// Pictures of vault files' contents at the exact pixel size a list shows, kept in memory for the
// life of the process. A thumbnail is found again only for the same file, unchanged since it was
// made, at the same pixel count; files whose contents are not on this machine are never asked
// for one, so drawing a list downloads nothing. Safe to use from any thread.
class VaultFileThumbnails {
public:
    using Picture = std::shared_ptr<const platform::Image>;
    // Makes a picture of a file whose longer side has the given pixels, or none.
    using Generator = std::function<std::optional<platform::Image>(const std::filesystem::path& file, int pixels)>;

    static constexpr std::size_t countLimit = 400;

    // The process's instance, on the platform's file thumbnails.
    static VaultFileThumbnails& shared();

    explicit VaultFileThumbnails(Generator generator);
    VaultFileThumbnails(const VaultFileThumbnails&) = delete;
    VaultFileThumbnails& operator=(const VaultFileThumbnails&) = delete;

    // How many generations have started: cache misses of downloaded files.
    std::int64_t generatedCount() const;

    // The cached picture of the file at side × scale pixels, or none; never generates.
    Picture cached(const VaultFile& file, double side, double scale);

    // The picture, made when it is not cached. Blocks while it is made, so callers keep it off
    // the main thread. None at once for a file that is not downloaded; a failure is not cached,
    // so the next call tries again. Concurrent misses of one key each generate.
    Picture thumbnail(const VaultFile& file, double side, double scale);

    // The side × scale pixels, truncated toward zero.
    static std::int64_t pixelCount(double side, double scale);

    // "<path>|<modifiedAt in seconds since 2001>|<size, or -1>|<pixels>".
    static std::string key(const VaultFile& file, std::int64_t pixels);

private:
    Picture lookUp(const std::string& key);
    void store(const std::string& key, Picture picture);

    Generator generator_;
    mutable std::mutex mutex_;
    // Most recently used first; the map points into it.
    std::list<std::pair<std::string, Picture>> recent_;
    std::unordered_map<std::string, std::list<std::pair<std::string, Picture>>::iterator> entries_;
    std::int64_t generated_ = 0;
};

}  // namespace tovu
