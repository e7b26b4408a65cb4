#pragma once

#include "TovuMarkdown/Places/MarkdownPlaceCandidate.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The place picker's model: the search field's text, the completions the map service suggests
// for it, and the completion being resolved to a place. The picker's view shows what `section`
// says and disables its rows while `resolving` is set.
//
// Contract: main thread (the queue given). Completions are asked on the shared pool; until the
// answer for the latest text comes the earlier completions stay, and answers for older texts or
// for a model that has gone are dropped. A failed or empty answer empties the list. Observers hear every
// change of the completions or of `resolving`.
class MarkdownPlaceSearch {
public:
    enum class Section { none, results, nearby };

    explicit MarkdownPlaceSearch(platform::MainQueue& mainQueue = platform::MainQueue::shared());
    ~MarkdownPlaceSearch();
    MarkdownPlaceSearch(const MarkdownPlaceSearch&) = delete;
    MarkdownPlaceSearch& operator=(const MarkdownPlaceSearch&) = delete;

    const std::string& query() const { return query_; }
    // Stores the text and hands it, unchanged, to the service's completer.
    void setQuery(std::string query);
    const std::vector<MarkdownSearchCompletion>& completions() const { return completions_; }

    // The results when the query, trimmed of spaces and tabs, is not empty; else the nearby list
    // when the picker shows one; else nothing.
    Section section(bool showsNearby) const;

    // The completion being resolved: its title followed directly by its subtitle.
    const std::optional<std::string>& resolving() const { return resolving_; }
    static std::string key(const MarkdownSearchCompletion& completion) {
        return completion.title + completion.subtitle;
    }
    // Resolves the completion to a place (the first item its search finds: a point of interest when
    // it has a category, an area otherwise) and calls `onPick` with it; nothing when none came.
    // Ignored while another completion is being resolved.
    void choose(const MarkdownSearchCompletion& completion, std::function<void(MarkdownPlaceCandidate)> onPick);

    std::uint64_t addObserver(std::function<void()> observer);
    void removeObserver(std::uint64_t id);

private:
    void changed();

    platform::MainQueue& mainQueue_;
    std::string query_;
    std::vector<MarkdownSearchCompletion> completions_;
    std::optional<std::string> resolving_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::uint64_t queryGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
