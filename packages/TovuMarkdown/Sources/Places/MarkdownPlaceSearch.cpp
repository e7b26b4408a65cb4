/*
 * Keeps the picker's state on the main queue while the map service is asked on the shared pool.
 * Typing and choosing both follow one path: change the state, ask on a worker, come back by the
 * queue, check that the model still exists, store the outcome and tell the observers.
 */
#include "TovuMarkdown/Places/MarkdownPlaceSearch.h"

#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <utility>

namespace tovu {

MarkdownPlaceSearch::MarkdownPlaceSearch(platform::MainQueue& mainQueue) : mainQueue_(mainQueue) {}

MarkdownPlaceSearch::~MarkdownPlaceSearch() { *alive_ = false; }

void MarkdownPlaceSearch::setQuery(std::string query) {
    query_ = std::move(query);
    // Numbers each text, so that a late answer can be recognised: after "ca" (1) and "caf" (2),
    // the answer to 1 finds the counter at 2 and is dropped.
    const std::uint64_t asked = ++queryGeneration_;
    std::weak_ptr<bool> alive = alive_;
    platform::ThreadPool::shared().async([this, alive, asked, fragment = query_, &queue = mainQueue_] {
        auto found = MarkdownPlaceServices::current()->completions(fragment);
        queue.async([this, alive, asked, found = std::move(found)]() mutable {
            // An answer for an older text that comes late would show what no longer is typed.
            if (alive.expired() || asked != queryGeneration_) return;
            completions_ = std::move(found);
            changed();
        });
    });
}

MarkdownPlaceSearch::Section MarkdownPlaceSearch::section(bool showsNearby) const {
    if (!platform::trimming(query_, platform::CharacterClass::whitespace).empty()) return Section::results;
    return showsNearby ? Section::nearby : Section::none;
}

void MarkdownPlaceSearch::choose(const MarkdownSearchCompletion& completion,
                                 std::function<void(MarkdownPlaceCandidate)> onPick) {
    // The rows are disabled while one resolves, so a second choice never starts.
    if (resolving_) return;
    resolving_ = key(completion);
    changed();
    std::weak_ptr<bool> alive = alive_;
    platform::ThreadPool::shared().async([this, alive, completion, onPick = std::move(onPick), &queue = mainQueue_] {
        std::optional<MarkdownPlaceCandidate> picked;
        const auto items = MarkdownPlaceServices::current()->search(completion);
        if (!items.empty()) {
            const auto kind = items.front().pointOfInterestCategory ? MarkdownPlaceCandidate::Kind::pointOfInterest
                                                                    : MarkdownPlaceCandidate::Kind::area;
            picked = MarkdownPlaceLookup::candidate(items.front(), kind);
        }
        queue.async([this, alive, onPick, picked = std::move(picked)] {
            // The worker touches no member; `this` is used only past this check, on the queue
            // where the model lives.
            if (alive.expired()) return;
            // Cleared before `onPick` runs, so the callback may start another choice. It is also
            // cleared when nothing was found, or the rows would stay disabled.
            resolving_.reset();
            changed();
            if (picked && onPick) onPick(*picked);
        });
    });
}

std::uint64_t MarkdownPlaceSearch::addObserver(std::function<void()> observer) {
    observers_.emplace(nextObserver_, std::move(observer));
    // Ids start at 1 and are not reused after a removal.
    return nextObserver_++;
}

void MarkdownPlaceSearch::removeObserver(std::uint64_t id) { observers_.erase(id); }

void MarkdownPlaceSearch::changed() {
    // Goes through a copy, so observers may add or remove observers while being called; one
    // removed during the round may still be called in it.
    for (const auto& [id, observer] : std::map(observers_)) observer();
}

}  // namespace tovu
