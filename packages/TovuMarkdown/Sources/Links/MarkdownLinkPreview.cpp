#include "TovuMarkdown/Links/MarkdownLinkPreview.h"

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

struct Tables {
    std::mutex lock;
    Source source;
    // Bumped by every new source, so that a fetch of the old one is not remembered.
    std::uint64_t generation = 0;
    std::map<std::string, Recent, std::less<>> recent;
    std::map<std::string, std::shared_future<std::optional<Preview>>, std::less<>> inFlight;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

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
        if (const auto hit = t.recent.find(key);
            hit != t.recent.end() && now.secondsSince(hit->second.at) < freshSeconds) {
            return hit->second.preview;
        }
        if (const auto running = t.inFlight.find(key); running != t.inFlight.end()) {
            const auto joined = running->second;
            guard.unlock();
            return joined.get();
        }
        t.inFlight.emplace(key, promise.get_future().share());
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
        t.inFlight.erase(key);
        if (generation == t.generation) {
            t.recent.insert_or_assign(key, Recent{result, now});
            if (t.recent.size() > recentLimit) evictOldest(t.recent);
        }
    }
    promise.set_value(result);
    return result;
}

Source setSource(Source source) {
    auto& t = tables();
    const std::lock_guard guard(t.lock);
    ++t.generation;
    t.recent.clear();
    return std::exchange(t.source, std::move(source));
}

}  // namespace tovu::MarkdownLinkPreview
