#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"

#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/text/CanonicalSearch.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace tovu {
namespace {

constexpr int largest = std::numeric_limits<int>::max();

struct Ranked {
    QuickSwitcherIndex::Position position;
    int tier;
    int recentRank;  // largest when not recent
    int vaultRank;
    double modifiedAt;
    std::int32_t length;
    std::size_t candidate;  // place in the candidate list, the last tie-break
};

}  // namespace

QuickSwitcherSearch::QuickSwitcherSearch(std::shared_ptr<const QuickSwitcherIndex> index, VaultOrder order)
    : vaultOrder(std::move(order)), index_(std::move(index)) {}

std::vector<QuickSwitcherMatch> QuickSwitcherSearch::results(std::string_view query,
                                                             const QuickSwitcherRecents& recents, int limit) {
    const auto bound = static_cast<std::size_t>(std::max(limit, 0));
    const auto tokens = quick_switcher_text::tokens(query);
    std::string normalizedQuery;
    for (const auto& token : tokens) {
        if (!normalizedQuery.empty()) normalizedQuery.push_back(' ');
        normalizedQuery.append(token);
    }

    std::unordered_map<Position, int> recentRank;
    std::vector<Position> recentOrder;
    for (std::size_t place = 0; place < recents.keys.size(); ++place) {
        const auto position = index_->position(recents.keys[place]);
        if (position && recentRank.emplace(*position, static_cast<int>(place)).second) recentOrder.push_back(*position);
    }
    if (tokens.empty()) {
        previous_.reset();
        return emptyQuery(recentRank, recentOrder, bound);
    }

    const quick_switcher_text::FoldedCharacters queryCharacters(normalizedQuery);
    std::vector<Position> oneCharacterCandidates;
    const std::vector<Position>* candidates = nullptr;
    bool narrowable = true;
    if (previous_ && quick_switcher_text::FoldedCharacters(previous_->query).size() > 1 &&
        normalizedQuery.starts_with(previous_->query)) {
        candidates = &previous_->matches;
    } else if (queryCharacters.size() == 1) {
        narrowable = false;
        const std::size_t take = recentOrder.size() + bound;
        const auto addFirst = [&](const std::vector<Position>& list, std::size_t count) {
            oneCharacterCandidates.insert(oneCharacterCandidates.end(), list.begin(),
                                          list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
        };
        addFirst(index_->titleInitials(normalizedQuery), take);
        addFirst(index_->wordInitials(normalizedQuery), take);
        addFirst(recentOrder, recentOrder.size());
        addFirst(index_->exactTitles(normalizedQuery), std::numeric_limits<std::size_t>::max());
        std::sort(oneCharacterCandidates.begin(), oneCharacterCandidates.end());
        oneCharacterCandidates.erase(std::unique(oneCharacterCandidates.begin(), oneCharacterCandidates.end()),
                                     oneCharacterCandidates.end());
        candidates = &oneCharacterCandidates;
    } else {
        std::string pair;
        for (const auto& token : tokens) {
            const quick_switcher_text::FoldedCharacters characters(token);
            for (std::size_t j = 1; j < characters.size(); ++j) {
                pair.assign(characters[j - 1]);
                pair.append(characters[j]);
                const auto& list = index_->pairs(pair);
                if (candidates == nullptr || list.size() < candidates->size()) candidates = &list;
            }
        }
        if (candidates == nullptr) {
            for (const auto& token : tokens) {
                const auto& list = index_->letters(token);
                if (candidates == nullptr || list.size() < candidates->size()) candidates = &list;
            }
        }
    }
    lastExamined_ = candidates->size();

    const auto& notes = index_->notes();
    const auto& folded = index_->folded();
    std::vector<Ranked> kept;
    for (std::size_t place = 0; place < candidates->size(); ++place) {
        const Position position = (*candidates)[place];
        const auto tier = QuickSwitcherIndex::tier(folded[static_cast<std::size_t>(position)], normalizedQuery, tokens);
        if (!tier) continue;
        kept.push_back(Ranked{position, *tier, largest, largest, 0, 0, place});
    }
    if (narrowable) {
        Previous next{normalizedQuery, {}};
        next.matches.reserve(kept.size());
        for (const auto& item : kept) next.matches.push_back(item.position);
        std::sort(next.matches.begin(), next.matches.end());
        previous_ = std::move(next);  // after the last read of `candidates`, which may point into it
    } else {
        previous_.reset();
    }

    for (auto& item : kept) {
        const auto& note = notes[static_cast<std::size_t>(item.position)];
        if (const auto rank = recentRank.find(item.position); rank != recentRank.end()) item.recentRank = rank->second;
        if (const auto vault = vaultOrder.find(note.vaultID); vault != vaultOrder.end()) item.vaultRank = vault->second;
        item.modifiedAt = note.modifiedAt.unixSeconds();
        item.length = index_->titleLength(item.position);
    }
    const auto sortKey = [&](const Ranked& item) {
        const int group = item.tier == 0 ? 0 : (item.tier == 3 ? 2 : 1);
        const bool notRecent = item.recentRank == largest;
        return std::make_tuple(
            group, notRecent, item.tier, item.recentRank, item.vaultRank, -item.modifiedAt, item.length,
            std::string_view(notes[static_cast<std::size_t>(item.position)].relativePath), item.candidate);
    };
    const auto before = [&](const Ranked& a, const Ranked& b) { return sortKey(a) < sortKey(b); };
    // Only the shown rows need ordering: the candidate place makes the order total, so choosing
    // the first `bound` gives what a full stable sort would.
    const std::size_t shown = std::min(bound, kept.size());
    if (shown * 4 >= kept.size()) {
        std::sort(kept.begin(), kept.end(), before);
    } else {
        std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(shown), kept.end(), before);
    }

    std::vector<QuickSwitcherMatch> matches;
    matches.reserve(shown);
    for (std::size_t index = 0; index < shown; ++index) {
        const auto& item = kept[index];
        matches.push_back({notes[static_cast<std::size_t>(item.position)], item.recentRank != largest});
    }
    return matches;
}

std::vector<QuickSwitcherMatch> QuickSwitcherSearch::emptyQuery(const std::unordered_map<Position, int>& recentRank,
                                                                const std::vector<Position>& recentOrder,
                                                                std::size_t limit) {
    const auto& notes = index_->notes();
    std::vector<QuickSwitcherMatch> matches;
    std::size_t added = 0;
    // recentOrder is already by rank: the recents list walked from the front.
    for (const Position position : recentOrder) {
        if (matches.size() >= limit) break;
        matches.push_back({notes[static_cast<std::size_t>(position)], true});
        ++added;
    }
    std::size_t examined = 0;
    for (const Position position : index_->newest()) {
        if (matches.size() >= limit) break;
        ++examined;
        // A recent that step one left out means the list is full already.
        if (recentRank.contains(position)) continue;
        matches.push_back({notes[static_cast<std::size_t>(position)], false});
    }
    lastExamined_ = added + examined;
    return matches;
}

std::vector<platform::Utf16Range> QuickSwitcherSearch::highlights(std::string_view title, std::string_view query) {
    std::vector<platform::Utf16Range> ranges;
    const quick_switcher_text::FoldedCharacters characters(query);
    const platform::CanonicalText searched(title, platform::CanonicalText::Options{true, true, true});
    std::size_t start = 0;
    const auto addPiece = [&](std::size_t end) {
        if (end <= start) return;
        if (const auto found = searched.find(query.substr(start, end - start)))
            ranges.push_back(searched.utf16Range(*found));
    };
    for (std::size_t index = 0; index < characters.size(); ++index) {
        if (!characters.isWhitespace(index)) continue;
        addPiece(characters.offset(index));
        start = characters.offset(index) + characters[index].size();
    }
    addPiece(query.size());
    return ranges;
}

}  // namespace tovu
