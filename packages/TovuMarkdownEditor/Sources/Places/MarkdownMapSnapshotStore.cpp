/*
 * Answers place pictures from memory and loads the ones it lacks. image and previewImage follow
 * the same path: the key goes into a pending set, readOrMake tries the cache file and then the
 * source, and the result is kept in memory before onChange asks for a redraw. Cache files are
 * read, decoded and written on the thread pool, while the maps, sets and counters belong to the
 * main queue. Callbacks that come back after the store has gone are stopped by their weak hold on
 * alive_.
 */
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"

#include "TovuMarkdown/Links/CacheFolderSweep.h"
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tovu {
namespace {

// Pictures larger than this along a side are shrunk when read back; no map area is this large.
constexpr int largestPictureSide = 4096;

// 48.858372 becomes 48.85837. A tiny negative such as -0.000001 scales to -0.1 and rounds to
// negative zero, which the last line turns into plain zero.
double roundedToFiveDecimals(double value) {
    const double rounded = std::round(value * 100000) / 100000;
    // One key for both zeros.
    return rounded == 0 ? 0.0 : rounded;
}

// Null for bytes that cannot be decoded, so a damaged cache file counts as a miss and the picture
// is made again.
MarkdownMapSnapshotStore::Picture decodedPicture(std::string_view bytes) {
    auto picture = platform::PictureCodec::upright(bytes, largestPictureSide);
    if (!picture) return nullptr;
    return std::make_shared<const platform::Image>(std::move(picture->image));
}

void sweepSharedFolderOnce() {
    // A static local is initialised once per process, so later stores do not queue another sweep.
    static const bool swept = [] {
        if (const auto folder = MarkdownMapSnapshotStore::cachesDirectory()) {
            platform::ThreadPool::shared().async(
                [folder = *folder] { sweepCacheFolder(folder, MarkdownMapSnapshotStore::sweepLimitBytes); });
        }
        return true;
    }();
    (void)swept;
}

}  // namespace

std::optional<std::filesystem::path> MarkdownMapSnapshotStore::cachesDirectory() {
    const auto caches = platform::cachesDirectory();
    if (caches.empty()) return std::nullopt;
    return caches / platform::MainBundle::object("CFBundleIdentifier").value_or("app.tovu") / "MapSnapshots";
}

std::string MarkdownMapSnapshotStore::Key::fileName() const {
    return fmt::format("{}_{}_{}x{}@{}x{}.png", MarkdownMapPlace::format(latitude), MarkdownMapPlace::format(longitude),
                       width, height, scale, dark ? "_dark" : "");
}

std::optional<MarkdownMapSnapshotStore::Key> MarkdownMapSnapshotStore::key(const MarkdownMapPlace& place, ui::Size size,
                                                                           double screenScale, bool dark) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !std::isfinite(screenScale)) return std::nullopt;
    // The upper bounds on the sides keep the rounded values within int for the casts below.
    if (size.width < 1 || size.height < 1 || size.width > 1e6 || size.height > 1e6 || screenScale > 64)
        return std::nullopt;
    Key key;
    key.latitude = roundedToFiveDecimals(place.latitude);
    key.longitude = roundedToFiveDecimals(place.longitude);
    // An area of 319.6 by 180.2 at scale 1.5 becomes 320 by 180 at scale 2, so areas that differ
    // by a fraction of a point can share one picture.
    key.width = static_cast<int>(std::round(size.width));
    key.height = static_cast<int>(std::round(size.height));
    key.scale = std::max(1, static_cast<int>(std::ceil(screenScale)));
    key.dark = dark;
    return key;
}

std::string MarkdownMapSnapshotStore::previewFileName(std::string_view absoluteString) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : absoluteString) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, and the
        // multiplication wraps at 64 bits. A change to this hash would give new names, and files
        // already stored would no longer be found.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return fmt::format("preview-{:x}.png", hash);
}

double MarkdownMapSnapshotStore::side(double forMeasure) {
    // The negated comparison also sends NaN to the minimum. A width of 80 gives 120, 250.7 gives
    // 250 and 600 gives 320.
    if (!(forMeasure >= minimumSide)) return minimumSide;
    return std::min(std::floor(forMeasure), maximumSide);
}

MarkdownMapSnapshotStore::MarkdownMapSnapshotStore(platform::MainQueue& mainQueue) : mainQueue_(mainQueue) {
    snapshot = [](const Key&, const Answer& answer) { answer(nullptr); };
    // Captures the queue and not the store, so a preview still loading does not need the store to
    // exist.
    preview = [&queue = mainQueue_](const platform::URL& url, Answer answer) {
        platform::ThreadPool::shared().async([url, answer = std::move(answer), &queue] {
            const auto found = MarkdownLinkPreview::preview(url);
            Picture picture = found && found->imageData ? decodedPicture(*found->imageData) : nullptr;
            queue.async([answer, picture] { answer(picture); });
        });
    };
    if (directory == cachesDirectory()) sweepSharedFolderOnce();
}

MarkdownMapSnapshotStore::~MarkdownMapSnapshotStore() { *alive_ = false; }

void MarkdownMapSnapshotStore::setAvailableWidth(double width) {
    const double before = side();
    availableWidth_ = width;
    // Compares sides, not widths: going from 600 to 900 leaves the side at 320 and calls nothing,
    // while going from 600 to 200 does call.
    if (side() != before && onSideChange) onSideChange();
}

void MarkdownMapSnapshotStore::readThen(std::optional<std::filesystem::path> file, std::function<void(Picture)> then) {
    // With no file the callback runs at once, inside the caller's own call; with a file it runs
    // later on the main queue.
    if (!file) {
        then(nullptr);
        return;
    }
    platform::ThreadPool::shared().async([file = *file, then = std::move(then), &queue = mainQueue_] {
        Picture picture;
        try {
            picture = decodedPicture(platform::readFile(file));
        } catch (const std::exception&) {
            // Missing or unreadable: a miss.
        }
        queue.async([then, picture] { then(picture); });
    });
}

void MarkdownMapSnapshotStore::writeLater(Picture picture, std::optional<std::filesystem::path> file) {
    if (!picture || !file) return;
    platform::ThreadPool::shared().async([picture = std::move(picture), file = *file] {
        try {
            const auto png = platform::pngData(*picture);
            if (!png) return;
            // The folder may not exist before the first picture is written.
            platform::createDirectories(file.parent_path(), 0700);
            platform::writeFileAtomically(file, *png, 0600);
        } catch (const std::exception&) {
            // A file not written is a snapshot made again next time.
        }
    });
}

void MarkdownMapSnapshotStore::readOrMake(const std::optional<std::filesystem::path>& file,
                                          std::function<void(Answer)> make, std::function<void(Picture)> use) {
    // A weak hold, so that waiting callbacks do not keep the flag alive. It is tested again after
    // each wait, because make and use reach into the store and it may have gone in between.
    std::weak_ptr<bool> alive = alive_;
    readThen(file, [alive, file, make = std::move(make), use = std::move(use)](Picture stored) {
        if (alive.expired() || !*alive.lock()) return;
        if (stored) {
            use(std::move(stored));
            return;
        }
        make([alive, file, use](Picture made) {
            // Written before the test below, so a finished picture reaches its file even when the
            // store has gone and the next run can read it.
            writeLater(made, file);
            if (alive.expired() || !*alive.lock()) return;
            use(std::move(made));
        });
    });
}

MarkdownMapSnapshotStore::Picture MarkdownMapSnapshotStore::image(const MarkdownMapPlace& place, ui::Size size,
                                                                  bool dark) {
    const auto made = key(place, size, screenScale, dark);
    if (!made) return nullptr;
    const Key k = *made;
    if (const auto found = images_.find(k); found != images_.end()) return found->second;
    if (pending_.contains(k)) return nullptr;
    // Marked before readOrMake, which can finish inside this call when there is no folder and the
    // source answers at once. Marking afterwards would leave the key pending for good, and its
    // picture would not be asked for again.
    pending_.insert(k);
    std::optional<std::filesystem::path> file;
    if (directory) file = *directory / k.fileName();
    readOrMake(
        file,
        [this, k](Answer answer) {
            // Counts requests to the source; a picture read from its file does not add to it.
            ++snapshotCount_;
            snapshot(k, std::move(answer));
        },
        [this, k](Picture picture) {
            // Cleared on failure too, so that the next ask tries again. The picture is kept before
            // onChange runs, so a redraw made from there finds it in memory.
            pending_.erase(k);
            if (!picture) return;
            keep(std::move(picture), k);
            if (onChange) onChange();
        });
    return nullptr;
}

MarkdownMapSnapshotStore::Picture MarkdownMapSnapshotStore::previewImage(const platform::URL& url) {
    const std::string& k = url.absoluteString();
    if (const auto found = previews_.find(k); found != previews_.end()) return found->second;
    if (pendingPreviews_.contains(k)) return nullptr;
    pendingPreviews_.insert(k);
    std::optional<std::filesystem::path> file;
    if (directory) file = *directory / previewFileName(k);
    // Works as in image, with the address as the key and the preview source in place of the
    // snapshot source.
    readOrMake(
        file,
        [this, url](Answer answer) {
            ++previewCount_;
            preview(url, std::move(answer));
        },
        [this, k](Picture picture) {
            pendingPreviews_.erase(k);
            if (!picture) return;
            keepPreview(std::move(picture), k);
            if (onChange) onChange();
        });
    return nullptr;
}

void MarkdownMapSnapshotStore::keep(Picture picture, const Key& key) {
    images_[key] = std::move(picture);
    // Moves a key kept again to the back, so that order_ holds each key of images_ once. The order
    // is that of keeping, not of use: image does not refresh it, and a 33rd picture pushes out the
    // one kept longest ago.
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
    order_.push_back(key);
    while (order_.size() > memoryLimit) {
        images_.erase(order_.front());
        order_.pop_front();
    }
}

void MarkdownMapSnapshotStore::keepPreview(Picture picture, const std::string& key) {
    previews_[key] = std::move(picture);
    if (previews_.size() <= memoryLimit) return;
    // No order is recorded for previews: the first address in the map's sorted order goes, passing
    // over the one just added. One removal is enough, because each call adds at most one entry.
    for (auto it = previews_.begin(); it != previews_.end(); ++it) {
        if (it->first != key) {
            previews_.erase(it);
            break;
        }
    }
}

}  // namespace tovu
