/*
 * Answers preview requests from a table of recent results, by joining a fetch already running, or
 * by running the current source. `preview` registers its fetch under the lock, runs the source
 * unlocked, then stores the answer and wakes the waiting callers. `recordPageRead` fills the same
 * table from outside, and `setSource` empties it and advances the generation that `preview`
 * compares before storing.
 */
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"

#include "TovuMarkdown/Links/MarkdownDownloadSlots.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace tovu::MarkdownLinkPreview {
namespace {

struct Recent {
    std::optional<Preview> preview;
    Date at;
};

std::optional<Preview> liveOutsideTests(const platform::URL& url) {
    if (TovuNetwork::isRunningTests()) return std::nullopt;
    return live(url);
}

struct Tables {
    std::mutex lock;
    Source source = liveOutsideTests;
    bool sourceReadsPages = true;
    // Bumped by every new source, so that a fetch of the old one is not remembered.
    std::uint64_t generation = 0;
    std::map<std::string, Recent, std::less<>> recent;
    // One entry per address being fetched; the thread that added it also erases it and fulfils the
    // promise behind it.
    std::map<std::string, std::shared_future<std::optional<Preview>>, std::less<>> inFlight;
};

Tables& tables() {
    static Tables& instance = *new Tables();
    return instance;
}

// Needs a table that is not empty, which holds because callers insert first. The entry just
// inserted can be the one that goes if its time is the earliest; on equal times the first in key
// order goes.
void evictOldest(std::map<std::string, Recent, std::less<>>& recent) {
    auto oldest = recent.begin();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->second.at.secondsSince(oldest->second.at) < 0) oldest = it;
    }
    recent.erase(oldest);
}

}  // namespace

std::optional<Preview> preview(const platform::URL& url, Date now) {
    auto& t = tables();
    const std::string& key = url.absoluteString();
    std::promise<std::optional<Preview>> promise;
    Source source;
    std::uint64_t generation = 0;
    {
        std::unique_lock guard(t.lock);
        // An answer stored at second 0 is served at 599 and fetched again at 600. A remembered
        // none counts as a hit too, so a failed page is not retried before then.
        if (const auto hit = t.recent.find(key);
            hit != t.recent.end() && now.secondsSince(hit->second.at) < freshSeconds) {
            return hit->second.preview;
        }
        if (const auto running = t.inFlight.find(key); running != t.inFlight.end()) {
            // Copied under the lock because the fetching thread erases the map entry; the copy
            // keeps the shared result alive while this thread waits unlocked.
            const auto joined = running->second;
            guard.unlock();
            return joined.get();
        }
        t.inFlight.emplace(key, promise.get_future().share());
        // Source and generation are read together, so the later comparison tells whether this very
        // source is still installed.
        source = t.source;
        generation = t.generation;
    }
    std::optional<Preview> result;
    try {
        if (source) result = source(url);
    } catch (const std::exception&) {
        result.reset();
    }
    {
        const std::lock_guard guard(t.lock);
        // Erasing and storing share one lock hold, so with an unchanged generation a new caller
        // finds either the running fetch or its answer, never a gap that would start a second
        // fetch.
        t.inFlight.erase(key);
        if (generation == t.generation) {
            t.recent.insert_or_assign(key, Recent{result, now});
            if (t.recent.size() > recentLimit) evictOldest(t.recent);
        }
    }
    promise.set_value(result);
    return result;
}

void recordPageRead(const platform::URL& url, std::optional<Preview> preview, Date now) {
    auto& t = tables();
    const std::lock_guard guard(t.lock);
    if (!t.sourceReadsPages) return;
    t.recent.insert_or_assign(url.absoluteString(), Recent{std::move(preview), now});
    if (t.recent.size() > recentLimit) evictOldest(t.recent);
}

std::optional<Preview> live(const platform::URL& url, platform::URLSession* session) {
    // Held until return, so the page and its picture use one slot between them.
    const MarkdownDownloadSlot slot;
    const auto card = MarkdownRichLinkFetcher::pageCard(url, false, {}, session);
    if (!card) return std::nullopt;
    Preview preview{card->title, std::nullopt};
    const auto image = card->image ? platform::URL::parse(*card->image) : std::nullopt;
    // From here on a missing or failed picture costs only `imageData`; the title is still
    // returned.
    if (!image || !image->isHTTP()) return preview;
    platform::URLRequest request(*image);
    request.timeoutInterval = MarkdownRichLinkFetcher::requestTimeout;
    request.allHTTPHeaderFields.setValue(std::string(MarkdownRichLinkFetcher::userAgent), "User-Agent");
    // The cap stops the stream: a huge picture costs at most this much.
    request.maximumResponseBytes = maximumImageBytes;
    try {
        auto [bytes, response] = (session != nullptr ? *session : TovuNetwork::shared()).data(request);
        if (response.statusCode >= 200 && response.statusCode <= 299 && !bytes.empty())
            preview.imageData = std::move(bytes);
    } catch (const platform::URLError&) {
        // No picture; the title stands.
    }
    return preview;
}

Source setSource(Source source, bool readsPages) {
    auto& t = tables();
    const std::lock_guard guard(t.lock);
    ++t.generation;
    t.recent.clear();
    using Function = std::optional<Preview> (*)(const platform::URL&);
    if (!source) source = liveOutsideTests;
    // The default one, put back by a caller that took it out, reads pages still.
    if (const auto* function = source.target<Function>(); function && *function == liveOutsideTests) readsPages = true;
    t.sourceReadsPages = readsPages;
    return std::exchange(t.source, std::move(source));
}

}  // namespace tovu::MarkdownLinkPreview
