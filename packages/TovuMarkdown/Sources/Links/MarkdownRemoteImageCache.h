#pragma once

#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The bytes of pictures fetched from the web (card pictures, remote images in notes), one file per
// key in one folder, so that a picture shows at once again, in later runs too, and so that a stale
// one is fetched again at most once a day per key. It stores bytes only: it neither fetches nor
// decodes.
//
// Contract:
// - A key is the caller's text for the picture (its address as written), hashed unchanged: the
//   file name is the lowercase SHA-256 hex of the key's UTF-8 bytes, no extension.
// - Any thread. Reads and writes take no lock: a write replaces the file atomically, so a reader
//   sees the old or the new whole file, and the last of two writers of a key wins. Only the table
//   of revalidation attempts is under a lock.
// - Failures never reach the caller: a missing, unreadable or empty file reads as absent; a failed
//   write is logged and dropped.
// - The folder is made on the first write, 0700, with files 0600: their names tell which pages the
//   notes show.
class MarkdownRemoteImageCache {
public:
    struct Hit {
        std::string data;  // never empty
        // The file's modification time; distant past when it cannot be read.
        Date storedAt;
    };

    // The age after which a picture may be fetched again, and the spacing of attempts for one key.
    static constexpr double timeToLive = 86400;
    // What the shared cache keeps at most: the sweep deletes the oldest files beyond it.
    static constexpr std::uint64_t sweepLimitBytes = 512ull * 1024 * 1024;

    // Touches nothing on disk.
    explicit MarkdownRemoteImageCache(std::filesystem::path directory);

    // The process-wide cache in "RichLinkImages" under the caches folder and the bundle identifier
    // ("app.tovu" without one). Its first use starts one sweep on the shared thread pool.
    static MarkdownRemoteImageCache& shared();
    // The folder of the shared cache, as it is worked out now.
    static std::filesystem::path sharedDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    void write(std::string_view data, std::string_view key) const;
    std::optional<Hit> read(std::string_view key) const;
    std::optional<std::string> storedData(std::string_view key) const;

    // Whether the caller may fetch the picture again now: only when it is more than `timeToLive`
    // old and no attempt for the key was granted within `timeToLive` before `now`. A granted
    // claim is recorded before the caller fetches, so a failed fetch also waits a day.
    bool claimRevalidation(std::string_view key, Date storedAt, Date now);

    // Deletes the oldest files (by modification time) until the folder holds at most `limitBytes`;
    // the files kept are untouched. Files being replaced meanwhile are no error.
    void sweep(std::uint64_t limitBytes) const;

private:
    std::filesystem::path fileURL(std::string_view key) const;

    std::filesystem::path directory_;
    std::mutex lock_;
    std::map<std::string, Date, std::less<>> revalidationAttempts_;
};

}  // namespace tovu
