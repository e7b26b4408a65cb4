#pragma once

#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/image/Image.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Graphics/Geometry.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tovu {

// The map pictures of place cards: a snapshot of an Apple place at the exact size, scale and
// appearance of the card's map area, or the link preview picture of a Google place. Drawing asks
// and never waits: a picture in memory is answered, otherwise none and one background load for
// it, after which `onChange` tells the owner to redraw. Pictures are kept in memory (32 of each
// kind) and as PNG files under the caches folder, so a restart does not render a map again.
//
// Contract:
// - Main thread (the queue given): every field, both sources and both hooks. Files are read and
//   written on the shared pool; a load ending after the store has gone records nothing.
// - One load per key at a time; a failed load leaves nothing behind, so the next ask tries again.
// - A size or scale that is not finite or below 1 point gives no picture and starts nothing.
// - The folder is made 0700 and files 0600 (they tell which places the notes hold). The shared
//   folder is swept once per process: the oldest files beyond 128 MiB go.
// - There is no map service here: the default `snapshot` gives none. The default `preview` is
//   MarkdownLinkPreview's picture, decoded.
class MarkdownMapSnapshotStore {
public:
    struct Key {
        double latitude = 0;
        double longitude = 0;
        int width = 0;
        int height = 0;
        int scale = 1;
        bool dark = false;

        // "48.85837_2.29448_320x180@2x_dark.png"
        std::string fileName() const;

        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    using Picture = std::shared_ptr<const platform::Image>;
    using Answer = std::function<void(Picture)>;
    // Each source calls its answer exactly once, on the main queue.
    using SnapshotSource = std::function<void(const Key&, Answer)>;
    using PreviewSource = std::function<void(const platform::URL&, Answer)>;

    static constexpr double maximumSide = 320;
    static constexpr double minimumSide = 120;
    static constexpr std::size_t memoryLimit = 32;
    static constexpr std::uint64_t sweepLimitBytes = 128ull * 1024 * 1024;

    // "MapSnapshots" in the caches folder under the bundle identifier ("app.tovu" without one).
    static std::optional<std::filesystem::path> cachesDirectory();
    // The key of a place's map area: coordinates rounded to five decimals (a zero of either sign
    // is 0), sides rounded, the scale rounded up and at least 1.
    static std::optional<Key> key(const MarkdownMapPlace& place, ui::Size size, double screenScale, bool dark);
    // "preview-" and the FNV-1a 64-bit hash of the address in lower-case hex, ".png".
    static std::string previewFileName(std::string_view absoluteString);
    // floor(width) within 120...320.
    static double side(double forMeasure);

    explicit MarkdownMapSnapshotStore(platform::MainQueue& mainQueue = platform::MainQueue::shared());
    ~MarkdownMapSnapshotStore();
    MarkdownMapSnapshotStore(const MarkdownMapSnapshotStore&) = delete;
    MarkdownMapSnapshotStore& operator=(const MarkdownMapSnapshotStore&) = delete;

    std::function<void()> onChange;
    std::function<void()> onSideChange;
    SnapshotSource snapshot;
    PreviewSource preview;
    // None keeps pictures in memory only.
    std::optional<std::filesystem::path> directory = cachesDirectory();
    double screenScale = 2;

    double availableWidth() const { return availableWidth_; }
    // Tells `onSideChange` when the side changes with it.
    void setAvailableWidth(double width);
    double side() const { return side(availableWidth_); }

    Picture image(const MarkdownMapPlace& place, ui::Size size, bool dark);
    Picture previewImage(const platform::URL& url);

    std::size_t snapshotCount() const { return snapshotCount_; }
    std::size_t previewCount() const { return previewCount_; }

private:
    void keep(Picture picture, const Key& key);
    void keepPreview(Picture picture, const std::string& key);
    void readThen(std::optional<std::filesystem::path> file, std::function<void(Picture)> then);
    // The picture stored in `file`, else one `make` answers (written to `file` for next time);
    // `use` gets it, or nullptr when making failed, on the main queue while the store lives.
    void readOrMake(const std::optional<std::filesystem::path>& file, std::function<void(Answer)> make,
                    std::function<void(Picture)> use);
    static void writeLater(Picture picture, std::optional<std::filesystem::path> file);

    platform::MainQueue& mainQueue_;
    double availableWidth_ = 600;
    std::map<Key, Picture> images_;
    std::deque<Key> order_;
    std::set<Key> pending_;
    std::map<std::string, Picture> previews_;
    std::set<std::string> pendingPreviews_;
    std::size_t snapshotCount_ = 0;
    std::size_t previewCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
