#pragma once

#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuNetwork/URLLoading/URLRequest.h"
#include "TovuPlatform/base/Date.h"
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
#include <string_view>
#include <variant>

namespace tovu {

class MarkdownRemoteImageCache;

// Turns the image sources a note writes (a name the host resolves to a file, an http or https
// address, "linkpreview:" and a page address) into pictures decoded at the size they are drawn,
// and tells how large to draw them or their placeholders.
//
// Contract:
// - Main thread only. The main queue given must outlive the store (not its work in flight,
//   whose answers are dropped once the store is gone). Decoding and cache reads run on the shared thread pool; network
//   answers arrive on the session's threads; every result comes back through the main queue given at creation and is
//   dropped when the store is gone, was reset since, or a newer decode of the same source already applied. onLoad hears
//   each change of a source's entry, and hears none once after a width or scale change while any entry exists.
// - A source is loaded once and then stays ready or missing, except: an unresolved local source
//   until forgetUnresolved(); a picture decoded smaller than it is now drawn, decoded again; a
//   revalidated remote picture; and pictures pushed out by the memory limits, which become
//   absent again (loaded anew when next asked for). The least recently drawn go first once the
//   decoded pixels pass 256 MiB or the fetched bytes 64 MiB.
// - At most 6 remote loads run at once per store; the rest wait in order. A body larger than
//   25 MiB stops the load and leaves the picture missing.
// - Pictures are decoded upright, no wider than the available width times the screen scale and
//   never above 4,096 pixels on their longer side.
// - temporaryFile() writes a PNG copy into a fresh 0700 folder of its own under "Tovu Pictures"
//   in the temporary directory, as a 0600 file created exclusively without following links,
//   named after the address's last path component made safe (no "/", NUL or leading ".", at
//   most 100 bytes; else "Picture").
class MarkdownImageStore {
public:
    struct Ready {
        std::shared_ptr<const platform::Image> image;
        ui::Size natural;         // points, upright
        double decodedWidth = 0;  // pixels of `image`
        double naturalWidth = 0;  // pixels of the upright source
    };
    struct Entry {
        enum class State { ready, loading, missing };
        State state = State::missing;
        std::optional<Ready> ready;
        bool isReady() const { return state == State::ready; }
    };

    // The disk cache of remote picture bytes.
    class RemoteCache {
    public:
        struct Hit {
            std::string bytes;
            Date storedAt;
        };
        virtual ~RemoteCache() = default;
        virtual std::optional<Hit> read(const std::string& source) = 0;
        // Whether a copy stored at `storedAt` may be fetched again now (once a day per source).
        virtual bool claimRevalidation(const std::string& source, Date storedAt, Date now) = 0;
        virtual void write(const std::string& source, const std::string& bytes) = 0;
    };
    // The remote cache kept in `cache`'s folder, keyed by the source as written; `cache` must
    // outlive every store given it (the shared one lives for the process).
    static std::shared_ptr<RemoteCache> diskCache(MarkdownRemoteImageCache& cache);

    using LoadCompletion =
        std::function<void(std::optional<std::string> data, std::optional<platform::HTTPURLResponse> response)>;
    using Loader = std::function<void(const platform::URLRequest& request, LoadCompletion completion)>;

    static constexpr std::size_t largestRemoteImage = 26'214'400;
    static constexpr int concurrentLoads = 6;
    static constexpr std::size_t pixelBudget = std::size_t{256} << 20;
    static constexpr std::size_t byteBudget = std::size_t{64} << 20;
    static constexpr int largestDecodedSide = 4096;

    explicit MarkdownImageStore(platform::MainQueue& mainQueue = platform::MainQueue::shared());
    ~MarkdownImageStore();
    MarkdownImageStore(const MarkdownImageStore&) = delete;
    MarkdownImageStore& operator=(const MarkdownImageStore&) = delete;

    std::function<std::optional<std::filesystem::path>(const std::string& source)> resolve;
    std::function<void(const std::optional<std::string>& source)> onLoad;
    bool allowsRemoteImages = true;
    // By default the process's shared picture cache (MarkdownRemoteImageCache::shared()).
    std::shared_ptr<RemoteCache> remoteImageCache;
    bool revalidatesCachedImages = true;
    // Performs one request; by default a load of the store's own cookie-less session, its body
    // limited to largestRemoteImage. Its completion may come on any thread.
    Loader loadRemote;
    std::function<Date()> now = [] { return Date::now(); };

    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);
    double screenScale() const { return screenScale_; }
    void setScreenScale(double scale);

    // The state of a source, loading it on first use; `persisting` sends remote sources through
    // the disk cache (the first request of a source decides).
    Entry entry(const std::string& source, bool persisting = false);
    ui::Size drawnSize(const std::string& source, bool isInline, const std::optional<MarkdownImageSizeHint>& hint);
    static bool isRemote(std::string_view source);
    std::set<std::string> forgetUnresolved();
    void reset();
    bool isInUse() const { return !entries_.empty(); }
    std::optional<std::filesystem::path> temporaryFile(const std::string& source);

    // Remote loads running and waiting.
    int loadsRunning() const { return loadsRunning_; }
    std::size_t loadsWaiting() const { return waitingLoads_.size(); }

    // The safe file name temporaryFile() gives a source's picture, without ".png".
    static std::string temporaryName(std::string_view source);

private:
    using Origin = std::variant<std::filesystem::path, std::shared_ptr<const std::string>>;
    struct Decoded;

    void setEntry(const std::string& source, Entry entry);
    void dropEntry(const std::string& source);
    void notify(const std::optional<std::string>& source);
    void fetch(const std::string& source, const platform::URL& url, std::shared_ptr<RemoteCache> cache,
               bool revalidating);
    void startWaitingLoads();
    void fetched(const std::string& source, std::shared_ptr<RemoteCache> cache, bool revalidating,
                 std::optional<std::string> bytes);
    void loadCached(const std::string& source, const platform::URL& url, const std::shared_ptr<RemoteCache>& cache);
    void loadPreview(const std::string& source, const platform::URL& page);
    void decode(const std::string& source, Origin origin, std::shared_ptr<RemoteCache> cache);
    void decoded(const std::string& source, std::uint64_t token, Origin origin, std::optional<Decoded> result);
    void keepWithinBudgets(const std::string& keep);
    double targetPixelWidth() const;
    // Runs `work` on the main queue only while this store lives and has not been reset since.
    std::function<void(std::function<void()>)> onMain();

    // Where work in flight delivers: the main queue while the store lives, nothing afterwards, so
    // a queue that outlives the store but not its work is never posted to.
    struct Relay;
    std::shared_ptr<Relay> relay_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t generation_ = 0;  // bumped by reset()

    double availableWidth_ = 600;
    double screenScale_ = 2;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::uint64_t> latestDecode_;
    std::map<std::string, std::uint64_t> appliedDecode_;
    std::uint64_t decodeCount_ = 0;
    std::set<std::string> unresolved_;
    std::set<std::string> decoding_;
    std::map<std::string, Origin> origins_;

    std::map<std::string, std::uint64_t> lastDrawn_;
    std::uint64_t drawCount_ = 0;
    std::size_t pixelBytes_ = 0;
    std::size_t fetchedBytes_ = 0;

    struct WaitingLoad {
        std::string source;
        platform::URL url;
        std::shared_ptr<RemoteCache> cache;
        bool revalidating;
    };
    int loadsRunning_ = 0;
    std::deque<WaitingLoad> waitingLoads_;
};

}  // namespace tovu
