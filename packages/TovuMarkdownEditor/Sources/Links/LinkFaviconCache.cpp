/*
 * Answers favicon requests from a bounded table, or by a download on the thread pool whose result
 * returns through the main queue. A request first looks in the remembered answers, then at the
 * address itself, then joins a download under way, and only then starts one. The tables belong to
 * the main queue's thread; the pool task works on its own copies of session and address. A
 * finished download is remembered before its waiting callers hear of it.
 */
#include "TovuMarkdownEditor/Links/LinkFaviconCache.h"

#include "TovuMarkdown/Links/MarkdownDownloadSlots.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/queues/ThreadPool.h"

namespace tovu {
namespace {

std::shared_ptr<platform::URLSession> makeSession() {
    platform::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = LinkFaviconCache::sessionTimeout;
    // The cap is checked while the body streams: one byte more stops the transfer.
    configuration.maximumResponseBytes = LinkFaviconCache::maximumBytes;
    return TovuNetwork::session(configuration);
}

LinkFaviconCache::Icon download(platform::URLSession& session, const platform::URL& url) {
    // Held until the function returns, so decoding counts against the shared slots as well as the
    // transfer.
    const MarkdownDownloadSlot slot;
    platform::URLRequest request(url);
    request.timeoutInterval = LinkFaviconCache::requestTimeout;
    try {
        auto [bytes, response] = session.data(request);
        if (response.statusCode < 200 || response.statusCode > 299) return nullptr;
        if (bytes.empty() || bytes.size() > LinkFaviconCache::maximumBytes) return nullptr;
        auto picture = platform::pictureThumbnail(std::string_view(bytes), LinkFaviconCache::decodedSide);
        if (!picture) return nullptr;
        return std::make_shared<const platform::Image>(std::move(*picture));
    } catch (const platform::URLError&) {
        return nullptr;
    }
}

}  // namespace

LinkFaviconCache& LinkFaviconCache::shared() {
    // Never deleted, so downloads still running at process exit find the cache in place.
    static LinkFaviconCache* instance = new LinkFaviconCache(platform::MainQueue::shared());
    return *instance;
}

LinkFaviconCache::LinkFaviconCache(platform::MainQueue& mainQueue) : mainQueue_(mainQueue) {}

LinkFaviconCache::~LinkFaviconCache() { *alive_ = false; }

void LinkFaviconCache::image(const std::string& source, Completion completion) {
    // A stored null is an answer too, so a failed address is found here and not downloaded again
    // while it is remembered. The completion then runs before image() returns, and callers must be
    // ready for that.
    if (const auto found = entries_.find(source); found != entries_.end()) {
        completion(found->second);
        return;
    }
    const auto url = platform::URL::parse(source);
    if (!url || !url->isHTTP()) {
        completion(nullptr);
        return;
    }
    if (const auto running = loading_.find(source); running != loading_.end()) {
        running->second.push_back(std::move(completion));
        return;
    }
    // This list also marks the download as running: later calls for the address find it above and
    // only append to it.
    loading_[source].push_back(std::move(completion));
    if (!session_) session_ = makeSession();
    platform::ThreadPool::shared().async(
        [this, session = session_, alive = alive_, url = *url, source, &queue = mainQueue_] {
            auto icon = download(*session, url);
            // The flag is read on the main queue, where the cache is also destroyed, so `this` is
            // not touched once the cache is gone. The queue is held by reference and must outlive
            // the download.
            queue.async([this, alive, source, icon = std::move(icon)] {
                if (*alive) answered(source, icon);
            });
        });
}

void LinkFaviconCache::answered(const std::string& source, const Icon& icon) {
    // The list is taken out and the answer stored before a completion runs, so one that asks for
    // the same address again is answered from the table and cannot alter the list being walked.
    auto waiting = std::move(loading_[source]);
    loading_.erase(source);
    remember(icon, source);
    for (auto& completion : waiting) completion(icon);
}

void LinkFaviconCache::remember(Icon icon, const std::string& source) {
    // Keeps one arrival per entry, so trimming drops exactly the oldest: the 513th answer pushes
    // out the first.
    if (entries_.contains(source)) return;
    entries_.emplace(source, std::move(icon));
    arrivals_.push_back(source);
    while (arrivals_.size() > limit) {
        entries_.erase(arrivals_.front());
        arrivals_.pop_front();
    }
}

}  // namespace tovu
