/*
 * Turns a picture source into an entry that is loading, ready or missing, and calls onLoad once a
 * result is in. entry() answers at once and starts the work: a local file goes straight to
 * decode(), a remote one through the cache or a limited queue of fetches, a preview through the
 * cache alone. Cache reads and decoding run on the thread pool and return through a relay to the
 * main queue, where maps and budgets change. Generations drop results from before a reset(), and
 * tokens order overlapping decodes of one source.
 */
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"

#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuMarkdown/Links/MarkdownRemoteImageCache.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

namespace tovu {
namespace {

using State = MarkdownImageStore::Entry::State;

MarkdownImageStore::Entry loading() { return {State::loading, std::nullopt}; }
MarkdownImageStore::Entry missing() { return {State::missing, std::nullopt}; }

// The store's network session, made once per process: no cookies, no HTTP cache, bodies cut off
// past the picture limit while they stream.
platform::URLSession& imageSession() {
    // The released pointer is not deleted, so the session is not torn down by static destruction
    // while a request may still be running.
    static platform::URLSession* const session = [] {
        platform::URLSessionConfiguration configuration;
        configuration.maximumResponseBytes = MarkdownImageStore::largestRemoteImage;
        return TovuNetwork::session(configuration).release();
    }();
    return *session;
}

void loadWithImageSession(const platform::URLRequest& request, MarkdownImageStore::LoadCompletion completion) {
    auto task = imageSession().dataTask(
        request,
        [completion = std::move(completion)](std::string data, std::optional<platform::HTTPURLResponse> response,
                                             const std::optional<platform::URLError>& error) {
            // An error discards any part of the body that did arrive, so a truncated picture is
            // neither decoded nor cached.
            if (error) {
                completion(std::nullopt, std::move(response));
            } else {
                completion(std::move(data), std::move(response));
            }
        });
    task->resume();
}

// The path of a URL's text: after the scheme and authority, before the query and fragment.
std::string_view urlPath(std::string_view url) {
    // What follows the colon decides: "//host/pics/cat.png?w=2" gives "/pics/cat.png", and
    // "//host?w=2" gives an empty path. Text without a colon has no path here.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find_first_of("/?#");
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

// Writes the bytes to a new file in a new private folder; none on any failure.
std::optional<std::filesystem::path> writePrivately(const std::string& name, const std::string& bytes) {
    const auto parent = platform::temporaryDirectory() / "Tovu Pictures";
    // The parent folder is shared by all calls, so finding it there is no failure. What is found
    // must then be a real directory of this user; lstat does not follow a symbolic link, so a link
    // fails the test.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    // A fresh folder for each file lets the file keep a readable name without clashing with an
    // earlier one.
    const auto folder = parent / platform::Uuid::random().uuidString();
    if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return std::nullopt;
    const std::string fileName = name + ".png";
    // Created relative to the opened folder, so the file lands in that folder even if its path is
    // changed meanwhile. O_EXCL makes an existing name a failure instead of overwriting it.
    const int file = ::openat(directory, fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(directory);
    if (file < 0) return std::nullopt;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take just part of the bytes: if 60 of 100 are taken, the next round writes
        // 40 from offset 60. An interrupted call is repeated, and a result of zero ends the loop
        // as a failure.
        const ssize_t wrote = ::write(file, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ::close(file);
            return std::nullopt;
        }
        written += static_cast<std::size_t>(wrote);
    }
    // Closing can report a write error that came late, so the path is returned only after it
    // succeeds.
    if (::close(file) != 0) return std::nullopt;
    return folder / fileName;
}

}  // namespace

// The workers' way back to the main queue. They share ownership of it, so they can still post
// after the store is gone; the work is then dropped. The mutex keeps the destructor from clearing
// the queue between the test and the use.
struct MarkdownImageStore::Relay {
    std::mutex mutex;
    platform::MainQueue* queue;

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (queue) queue->async(std::move(work));
    }
};

struct MarkdownImageStore::Decoded {
    Ready ready;
};

namespace {

std::optional<platform::PictureProperties> propertiesOf(
    const std::variant<std::filesystem::path, std::shared_ptr<const std::string>>& origin) {
    if (const auto* file = std::get_if<std::filesystem::path>(&origin)) return platform::pictureProperties(*file);
    return platform::pictureProperties(std::string_view(*std::get<std::shared_ptr<const std::string>>(origin)));
}

std::optional<platform::Image> thumbnailOf(
    const std::variant<std::filesystem::path, std::shared_ptr<const std::string>>& origin, int pixels) {
    if (const auto* file = std::get_if<std::filesystem::path>(&origin))
        return platform::pictureThumbnail(*file, pixels);
    return platform::pictureThumbnail(std::string_view(*std::get<std::shared_ptr<const std::string>>(origin)), pixels);
}

}  // namespace

namespace {

class DiskRemoteCache : public MarkdownImageStore::RemoteCache {
public:
    explicit DiskRemoteCache(MarkdownRemoteImageCache& cache) : cache_(cache) {}
    std::optional<Hit> read(const std::string& source) override {
        auto hit = cache_.read(source);
        if (!hit) return std::nullopt;
        return Hit{std::move(hit->data), hit->storedAt};
    }
    bool claimRevalidation(const std::string& source, Date storedAt, Date now) override {
        return cache_.claimRevalidation(source, storedAt, now);
    }
    // The disk cache takes the bytes first and the source second, the reverse of this method.
    void write(const std::string& source, const std::string& bytes) override { cache_.write(bytes, source); }

private:
    // Held by reference, so the cache must outlive this adapter.
    MarkdownRemoteImageCache& cache_;
};

}  // namespace

std::shared_ptr<MarkdownImageStore::RemoteCache> MarkdownImageStore::diskCache(MarkdownRemoteImageCache& cache) {
    return std::make_shared<DiskRemoteCache>(cache);
}

MarkdownImageStore::MarkdownImageStore(platform::MainQueue& mainQueue)
    : remoteImageCache(diskCache(MarkdownRemoteImageCache::shared())),
      loadRemote(loadWithImageSession),
      relay_(std::make_shared<Relay>()) {
    relay_->queue = &mainQueue;
}

MarkdownImageStore::~MarkdownImageStore() {
    // From here on workers can post nothing more; work already waiting on the main queue is
    // stopped by its check of the alive token.
    std::lock_guard lock(relay_->mutex);
    relay_->queue = nullptr;
}

std::function<void(std::function<void()>)> MarkdownImageStore::onMain() {
    // The generation is captured when the work is started, not when it ends, so results begun
    // before a reset() are dropped. The alive token is tested before any member is read, since the
    // store may be gone by then.
    return [this, alive = std::weak_ptr<bool>(alive_), generation = generation_,
            relay = relay_](std::function<void()> work) {
        relay->post([this, alive, generation, work = std::move(work)] {
            if (alive.expired() || generation_ != generation) return;
            work();
        });
    };
}

void MarkdownImageStore::notify(const std::optional<std::string>& source) {
    if (onLoad) onLoad(source);
}

void MarkdownImageStore::setAvailableWidth(double width) {
    if (width == availableWidth_) return;
    availableWidth_ = width;
    // Nothing is decoded here. The notice without a source makes the owner ask again, and entry()
    // then decodes the pictures that have become too small.
    if (!entries_.empty()) notify(std::nullopt);
}

void MarkdownImageStore::setScreenScale(double scale) {
    if (scale == screenScale_) return;
    screenScale_ = scale;
    if (!entries_.empty()) notify(std::nullopt);
}

double MarkdownImageStore::targetPixelWidth() const {
    // 300 points at scale 2 ask for 600 pixels. Both factors are at least 1, so a width not yet
    // set does not lead to a target of zero.
    return std::max(availableWidth_, 1.0) * std::max(screenScale_, 1.0);
}

bool MarkdownImageStore::isRemote(std::string_view source) {
    const auto url = platform::URL::parse(source);
    return url && url->isHTTP();
}

void MarkdownImageStore::setEntry(const std::string& source, Entry entry) {
    // pixelBytes_ is the sum of the pixel data of the ready entries, so a replaced picture is
    // subtracted before the new one counts. Entries must change through here or dropEntry(), or
    // the eviction works with a wrong total.
    auto& slot = entries_[source];
    if (slot.ready) pixelBytes_ -= slot.ready->image->rgba.size();
    if (entry.ready) pixelBytes_ += entry.ready->image->rgba.size();
    slot = std::move(entry);
}

void MarkdownImageStore::dropEntry(const std::string& source) {
    if (const auto it = entries_.find(source); it != entries_.end()) {
        if (it->second.ready) pixelBytes_ -= it->second.ready->image->rgba.size();
        entries_.erase(it);
    }
    if (const auto it = origins_.find(source); it != origins_.end()) {
        // Only bytes held in memory count against the byte budget; an origin that is a file path
        // adds nothing.
        if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&it->second))
            fetchedBytes_ -= (*bytes)->size();
        origins_.erase(it);
    }
    lastDrawn_.erase(source);
}

MarkdownImageStore::Entry MarkdownImageStore::entry(const std::string& source, bool persisting) {
    if (const auto it = entries_.find(source); it != entries_.end()) {
        if (it->second.isReady()) {
            // A rising counter orders the draws for eviction without needing a clock.
            lastDrawn_[source] = ++drawCount_;
            const auto& ready = *it->second.ready;
            const auto origin = origins_.find(source);
            // A picture 2000 pixels wide that was decoded at 600 is decoded again once the target
            // reaches 1200, while the smaller one is still returned. One already at its natural
            // width gains nothing, and a source being decoded is not started twice.
            if (!decoding_.contains(source) && ready.decodedWidth < ready.naturalWidth &&
                ready.decodedWidth < targetPixelWidth() && origin != origins_.end()) {
                decode(source, origin->second, nullptr);
            }
        }
        return entries_.at(source);
    }
    constexpr std::string_view previewScheme = "linkpreview:";
    if (source.starts_with(previewScheme)) {
        // Only the part after the prefix has to parse as a URL; the whole text, prefix included,
        // stays the key for the entry and for the cache.
        const auto page = platform::URL::parse(std::string_view(source).substr(previewScheme.size()));
        if (!allowsRemoteImages || !page) {
            setEntry(source, missing());
            return missing();
        }
        setEntry(source, loading());
        loadPreview(source, *page);
        return loading();
    }
    if (isRemote(source)) {
        if (!allowsRemoteImages) {
            setEntry(source, missing());
            return missing();
        }
        // Recorded before the work starts, so the next call finds the entry and does not load the
        // source again. The cache callbacks also check for this state.
        setEntry(source, loading());
        const auto url = *platform::URL::parse(source);
        if (persisting && remoteImageCache) {
            loadCached(source, url, remoteImageCache);
        } else {
            // Without a cache passed along, the fetched bytes are decoded but not written to disk.
            fetch(source, url, nullptr, false);
        }
        return loading();
    }
    // Nothing is recorded in this case, so the source is tried again once a resolver is set.
    if (!resolve) return missing();
    const auto file = resolve(source);
    if (!file) {
        setEntry(source, missing());
        // Remembered so that forgetUnresolved() can drop the entry and let the file be looked up
        // anew.
        unresolved_.insert(source);
        return missing();
    }
    setEntry(source, loading());
    origins_[source] = *file;
    decode(source, *file, nullptr);
    return loading();
}

void MarkdownImageStore::fetch(const std::string& source, const platform::URL& url, std::shared_ptr<RemoteCache> cache,
                               bool revalidating) {
    waitingLoads_.push_back({source, url, std::move(cache), revalidating});
    startWaitingLoads();
}

void MarkdownImageStore::startWaitingLoads() {
    while (loadsRunning_ < concurrentLoads && !waitingLoads_.empty()) {
        auto load = std::move(waitingLoads_.front());
        waitingLoads_.pop_front();
        ++loadsRunning_;
        platform::URLRequest request(load.url);
        request.timeoutInterval = 20;
        // The count of running loads belongs to the store, whatever reset() did since.
        auto finish = [this, alive = std::weak_ptr<bool>(alive_), relay = relay_, generation = generation_, load](
                          std::optional<std::string> data, std::optional<platform::HTTPURLResponse> response) {
            std::optional<std::string> bytes;
            // A load without a response is judged by its data alone; with one, any status outside
            // 200 to 299 refuses the bytes, so the body of a 404 page is not taken for a picture.
            const bool httpOK = !response || (response->statusCode >= 200 && response->statusCode <= 299);
            // The size limit is checked here too, so it holds whatever loader is set.
            if (data && !data->empty() && data->size() <= largestRemoteImage && httpOK) bytes = std::move(data);
            // Posted through the relay and not through onMain(), which would drop the work after a
            // reset(). The slot would then stay taken, and after enough of these no load would
            // start any more.
            relay->post([this, alive, generation, load, bytes = std::move(bytes)]() mutable {
                if (alive.expired()) return;
                --loadsRunning_;
                if (generation_ == generation) fetched(load.source, load.cache, load.revalidating, std::move(bytes));
                startWaitingLoads();
            });
        };
        // The loader must call its completion exactly once, because each call gives back one slot.
        loadRemote(request, std::move(finish));
    }
}

void MarkdownImageStore::fetched(const std::string& source, std::shared_ptr<RemoteCache> cache, bool revalidating,
                                 std::optional<std::string> bytes) {
    if (bytes) {
        decode(source, std::make_shared<const std::string>(std::move(*bytes)), std::move(cache));
    } else if (!revalidating) {
        setEntry(source, missing());
        notify(source);
    }
}

void MarkdownImageStore::loadCached(const std::string& source, const platform::URL& url,
                                    const std::shared_ptr<RemoteCache>& cache) {
    // The setting and the time are read here, on the calling thread, so the worker does not touch
    // the store's members.
    const bool revalidates = revalidatesCachedImages;
    const Date time = now ? now() : Date::now();
    auto deliver = onMain();
    platform::ThreadPool::shared().async([this, source, url, cache, revalidates, time, deliver] {
        auto hit = cache->read(source);
        const bool claimed = hit && revalidates && cache->claimRevalidation(source, hit->storedAt, time);
        std::shared_ptr<const std::string> bytes =
            hit ? std::make_shared<const std::string>(std::move(hit->bytes)) : nullptr;
        deliver([this, source, url, cache, claimed, bytes] {
            const auto it = entries_.find(source);
            // The entry may have been dropped or settled while the cache was read; only one still
            // loading wants this result.
            if (it == entries_.end() || it->second.state != State::loading) return;
            if (!bytes) {
                fetch(source, url, cache, false);
                return;
            }
            // The cached copy is decoded before the fetch starts, so it has the lower token and
            // cannot replace the fresh picture, whichever finishes first. It is passed without a
            // cache because its bytes came from there.
            decode(source, bytes, nullptr);
            if (claimed) fetch(source, url, cache, true);
        });
    });
}

void MarkdownImageStore::loadPreview(const std::string& source, const platform::URL&) {
    auto cache = remoteImageCache;
    auto deliver = onMain();
    platform::ThreadPool::shared().async([this, source, cache, deliver] {
        std::shared_ptr<const std::string> bytes;
        if (cache) {
            if (auto hit = cache->read(source)) bytes = std::make_shared<const std::string>(std::move(hit->bytes));
        }
        deliver([this, source, bytes] {
            const auto it = entries_.find(source);
            if (it == entries_.end() || it->second.state != State::loading) return;
            if (bytes) {
                decode(source, bytes, nullptr);
                return;
            }
            // The link-preview source of this system gives a page's title and whether it has a
            // picture, never the picture's bytes: without a cached copy there is nothing to show.
            setEntry(source, missing());
            notify(source);
        });
    });
}

namespace {

std::optional<MarkdownImageStore::Ready> decodePicture(
    const std::variant<std::filesystem::path, std::shared_ptr<const std::string>>& origin, double target) {
    const auto properties = propertiesOf(origin);
    if (!properties || properties->pixelWidth <= 0 || properties->pixelHeight <= 0) return std::nullopt;
    const double width = properties->uprightWidth();
    const double height = properties->uprightHeight();
    // A 3000 by 4000 picture with a target of 1200 is fitted to 1200 by 1600, so the longest side
    // to ask for is 1600. Smaller pictures are not enlarged.
    const double fittedWidth = std::min(width, target);
    const double fittedHeight = height * fittedWidth / width;
    // The limit is applied while the value is still a double, so a very large side cannot overflow
    // the int.
    const int largestSide = static_cast<int>(std::min(std::ceil(std::max(fittedWidth, fittedHeight)),
                                                      static_cast<double>(MarkdownImageStore::largestDecodedSide)));
    auto thumbnail = thumbnailOf(origin, std::max(largestSide, 1));
    if (!thumbnail || thumbnail->width < 1) return std::nullopt;
    ui::Size natural{width, height};
    const auto horizontal = properties->uprightHorizontalResolution();
    const auto vertical = properties->uprightVerticalResolution();
    if (horizontal && vertical && *horizontal > 0 && *vertical > 0) {
        // 1440 pixels at a resolution of 144 give 720 points. Without a usable resolution in both
        // directions, one pixel counts as one point.
        natural = {width * 72 / *horizontal, height * 72 / *vertical};
    }
    const double decodedWidth = thumbnail->width;
    return MarkdownImageStore::Ready{std::make_shared<const platform::Image>(std::move(*thumbnail)), natural,
                                     decodedWidth, width};
}

}  // namespace

void MarkdownImageStore::decode(const std::string& source, Origin origin, std::shared_ptr<RemoteCache> cache) {
    decoding_.insert(source);
    // Tokens rise with each decode across all sources, so for one source the higher token is the
    // later request.
    const std::uint64_t token = ++decodeCount_;
    latestDecode_[source] = token;
    const double target = targetPixelWidth();
    auto deliver = onMain();
    platform::ThreadPool::shared().async(
        [this, source, origin = std::move(origin), cache = std::move(cache), target, token, deliver] {
            auto result = decodePicture(origin, target);
            // Bytes reach the cache only after they decoded into a picture, so a reply that is no
            // picture is not stored.
            if (result && cache) {
                if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&origin))
                    cache->write(source, **bytes);
            }
            std::optional<Decoded> decodedPicture;
            if (result) decodedPicture = Decoded{std::move(*result)};
            deliver([this, source, token, origin, decodedPicture = std::move(decodedPicture)]() mutable {
                decoded(source, token, std::move(origin), std::move(decodedPicture));
            });
        });
}

void MarkdownImageStore::decoded(const std::string& source, std::uint64_t token, Origin origin,
                                 std::optional<Decoded> result) {
    const auto latest = latestDecode_.find(source);
    if (latest == latestDecode_.end()) return;
    const bool newest = latest->second == token;
    // Only the newest decode clears the mark; an older one ending first must not let entry() start
    // another while the newest still runs.
    if (newest) decoding_.erase(source);
    if (!result) {
        // The failure of an older decode decides nothing, since a newer one is still to answer or
        // has already done so.
        if (!newest) return;
        const auto it = entries_.find(source);
        if (it != entries_.end() && it->second.isReady()) return;  // the older picture stays
        setEntry(source, missing());
        notify(source);
        return;
    }
    // If token 8 was applied before token 7 arrives, 7 is dropped. In the other order both are
    // applied, and the older picture shows until the newer one is ready.
    if (const auto applied = appliedDecode_.find(source); applied != appliedDecode_.end() && token <= applied->second) {
        return;
    }
    appliedDecode_[source] = token;
    // The old origin's bytes are subtracted before the new ones are added, so decoding the same
    // bytes again at a larger size leaves the total unchanged.
    if (const auto old = origins_.find(source); old != origins_.end()) {
        if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&old->second))
            fetchedBytes_ -= (*bytes)->size();
    }
    if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&origin)) fetchedBytes_ += (*bytes)->size();
    origins_[source] = std::move(origin);
    setEntry(source, {State::ready, std::move(result->ready)});
    lastDrawn_[source] = ++drawCount_;
    // Evicting comes before the notice, so a listener that asks for entries sees the state after
    // eviction.
    keepWithinBudgets(source);
    notify(source);
}

void MarkdownImageStore::keepWithinBudgets(const std::string& keep) {
    // Each round drops the ready picture drawn longest ago. The picture just decoded is spared, so
    // one that exceeds a budget on its own stays, and the loop ends when no other is left.
    while (pixelBytes_ > pixelBudget || fetchedBytes_ > byteBudget) {
        const std::string* oldest = nullptr;
        std::uint64_t oldestDraw = 0;
        for (const auto& [source, entry] : entries_) {
            if (!entry.isReady() || source == keep) continue;
            const auto drawn = lastDrawn_.find(source);
            const std::uint64_t draw = drawn == lastDrawn_.end() ? 0 : drawn->second;
            if (!oldest || draw < oldestDraw) {
                oldest = &source;
                oldestDraw = draw;
            }
        }
        if (!oldest) return;
        // A copy is needed because the pointer leads to the key inside the map node that
        // dropEntry() erases.
        const std::string evicted = *oldest;
        dropEntry(evicted);
    }
}

ui::Size MarkdownImageStore::drawnSize(const std::string& source, bool isInline,
                                       const std::optional<MarkdownImageSizeHint>& hint) {
    const double usable = std::max(availableWidth_, 1.0);
    // Asking for the size also starts the load of an unknown source and marks a ready picture as
    // drawn.
    const auto state = entry(source, false);
    if (!state.isReady() || !(state.ready->natural.width > 0) || !(state.ready->natural.height > 0)) {
        if (isInline) return {132, 26};
        return {hint ? std::min(hint->width, usable) : usable, 72};
    }
    const auto natural = state.ready->natural;
    double scale = 1;
    if (!hint) {
        scale = usable / natural.width;
        // An inline picture of 1600 by 1200 in a width of 800 has the limits 0.5, 0.35 and 1; the
        // smallest gives 560 by 420.
        scale = isInline ? std::min({scale, 420 / natural.height, 1.0}) : std::min(scale, 1.0);
    } else {
        // A hint may enlarge: 200 by 100 with a hinted width of 400 becomes 400 by 200 if the
        // space allows, and a hinted height of 150 reduces that to 300 by 150. The proportions are
        // kept.
        scale = std::min(usable, hint->width) / natural.width;
        if (hint->height) scale = std::min(scale, *hint->height / natural.height);
    }
    return {natural.width * scale, natural.height * scale};
}

std::set<std::string> MarkdownImageStore::forgetUnresolved() {
    auto sources = std::move(unresolved_);
    // A set that was moved from is in an unspecified state, so it is cleared explicitly.
    unresolved_.clear();
    for (const auto& source : sources) dropEntry(source);
    return sources;
}

void MarkdownImageStore::reset() {
    entries_.clear();
    unresolved_.clear();
    origins_.clear();
    decoding_.clear();
    latestDecode_.clear();
    appliedDecode_.clear();
    lastDrawn_.clear();
    pixelBytes_ = 0;
    fetchedBytes_ = 0;
    waitingLoads_.clear();
    // Raising the generation makes results still under way count as stale. The number of running
    // loads is left alone, because those loads give back their slots when they end.
    ++generation_;
}

std::string MarkdownImageStore::temporaryName(std::string_view source) {
    constexpr std::string_view fallback = "Picture";
    if (!platform::URL::parse(source)) return std::string(fallback);
    std::string_view path = urlPath(source);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Decoding follows the split at slashes, so "my%20cat.png" becomes "my cat", while "a%2Fb"
    // turns into a name with a slash and is refused below. Text that cannot be decoded is used as
    // it stands.
    std::string name = platform::removingPercentEncoding(component).value_or(std::string(component));
    // A dot in first place is not taken for an extension; such a name stays whole and then gets
    // the fallback.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty() || name.size() > 100 || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return std::string(fallback);
    }
    return name;
}

std::optional<std::filesystem::path> MarkdownImageStore::temporaryFile(const std::string& source) {
    const auto it = entries_.find(source);
    if (it == entries_.end() || !it->second.isReady()) return std::nullopt;
    // The file is made from the decoded picture, so it has the decoded size, which may be smaller
    // than the source's.
    const auto png = platform::pngData(*it->second.ready->image);
    if (!png) return std::nullopt;
    return writePrivately(temporaryName(source), *png);
}

}  // namespace tovu
