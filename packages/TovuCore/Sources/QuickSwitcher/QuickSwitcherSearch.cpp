/*
 * Turns typed text into an ordered list of notes, using an immutable index that copies of the
 * search share. A call folds the query into tokens, maps the recents to index positions, picks a
 * cheap candidate list, tests the tier of each candidate and sorts what matched. Between calls it
 * keeps the last query of two or more characters with its matches, so that typing on re-tests only
 * those; a blank or one-character query drops them. Highlighting is separate and needs no index.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"

#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/text/CanonicalSearch.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tovu {
namespace {

constexpr int largest = std::numeric_limits<int>::max();

struct Ranked {
    QuickSwitcherIndex::Position position;
    int tier;
    int recentRank;  // largest when not recent
    // The first five keys packed high to low: group (exact, prefix or word start, contains), not
    // recent, tier, recent rank, vault rank; most comparisons end on it.
    std::uint64_t primary;
    double modifiedAt;
    std::int32_t length;
    std::size_t candidate;  // place in the candidate list, the last tie-break
};

// Smaller sorts first. Bits 62-63 hold the group, 61 the not-recent flag, 59-60 the tier, 32-58
// the rank and 0-31 the vault. As the flag lies above the tier, a recent word-start match (group
// 1, flag 0, tier 2) comes before a title prefix that is not recent (group 1, flag 1, tier 1).
std::uint64_t packed(int tier, int recentRank, int vaultRank) {
    const std::uint64_t group = tier == 0 ? 0 : (tier == 3 ? 2 : 1);
    const std::uint64_t notRecent = recentRank == largest ? 1 : 0;
    constexpr std::uint64_t rankMask = (std::uint64_t{1} << 27) - 1;
    // Larger ranks are clamped to 27 bits so that they cannot spill into the tier bits above.
    const std::uint64_t rank = std::min<std::uint64_t>(static_cast<std::uint64_t>(recentRank), rankMask);
    // Flipping the sign bit keeps -1 (0x7FFFFFFF) below 0 (0x80000000) in an unsigned comparison.
    const std::uint64_t vault = static_cast<std::uint32_t>(vaultRank) ^ 0x80000000U;  // order of signed values
    return group << 62 | notRecent << 61 | static_cast<std::uint64_t>(tier) << 59 | rank << 32 | vault;
}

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
        // Keys that are not in the index are skipped and a repeated key keeps its first place.
        // Ranks may have gaps: with the second of three keys missing they are 0 and 2.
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
    // Typing on from "ab c" to "ab cd" leaves each earlier token whole or makes it longer, so new
    // matches are sought among the old ones alone.
    if (previous_ && quick_switcher_text::FoldedCharacters(previous_->query).size() > 1 &&
        normalizedQuery.starts_with(previous_->query)) {
        candidates = &previous_->matches;
    } else if (queryCharacters.size() == 1) {
        narrowable = false;
        // Up to recentOrder.size() of the first entries in an initials list may be recents. With 3
        // recents and a limit of 10, the first 13 entries still hold at least 10 other notes, if
        // the list is that long.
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
        // A title that contains a token holds every character pair in it, so one list is enough
        // and the shortest costs least. For "meet", with 40 titles under "me", 12 under "ee" and
        // 90 under "et", 12 are examined. A pair no title holds leaves no candidates.
        for (const auto& token : tokens) {
            const quick_switcher_text::FoldedCharacters characters(token);
            for (std::size_t j = 1; j < characters.size(); ++j) {
                pair.assign(characters[j - 1]);
                pair.append(characters[j]);
                const auto& list = index_->pairs(pair);
                if (candidates == nullptr || list.size() < candidates->size()) candidates = &list;
            }
        }
        // Reached when each token is a single character, as in "a b", which gives no pair.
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
        const auto tier = QuickSwitcherIndex::tier(folded[static_cast<std::size_t>(position)], normalizedQuery, tokens,
                                                   index_->isASCII(position));
        if (!tier) continue;
        kept.push_back(Ranked{position, *tier, largest, 0, 0, 0, place});
    }
    if (narrowable) {
        Previous next{normalizedQuery, {}};
        next.matches.reserve(kept.size());
        for (const auto& item : kept) next.matches.push_back(item.position);
        // Every candidate list is ascending already; the sort only guards that.
        if (!std::is_sorted(next.matches.begin(), next.matches.end()))
            std::sort(next.matches.begin(), next.matches.end());
        previous_ = std::move(next);  // after the last read of `candidates`, which may point into it
    } else {
        // One-character candidates are cut short and can leave out titles with the character
        // inside a word, so narrowing a longer query from them would lose matches.
        previous_.reset();
    }

    // Worked out for each call because `vaultOrder` is public and may change in between. Vaults
    // missing from it share the last rank.
    std::vector<int> vaultRanks;
    for (const auto& vault : index_->vaults()) {
        const auto found = vaultOrder.find(vault);
        vaultRanks.push_back(found == vaultOrder.end() ? largest : found->second);
    }
    if (rankByPosition_.size() != notes.size()) rankByPosition_.assign(notes.size(), largest);
    for (const auto& [position, rank] : recentRank) rankByPosition_[static_cast<std::size_t>(position)] = rank;
    for (auto& item : kept) {
        item.recentRank = rankByPosition_[static_cast<std::size_t>(item.position)];
        const int vaultRank = vaultRanks[static_cast<std::size_t>(index_->vaultNumber(item.position))];
        item.primary = packed(item.tier, item.recentRank, vaultRank);
        item.modifiedAt = index_->modifiedAt(item.position);
        item.length = index_->titleLength(item.position);
    }
    // Without this reset, a note that has left the recents would keep its old rank in the next
    // call.
    for (const auto& [position, rank] : recentRank) rankByPosition_[static_cast<std::size_t>(position)] = largest;
    const auto before = [&](const Ranked& a, const Ranked& b) {
        if (a.primary != b.primary) return a.primary < b.primary;
        if (a.recentRank != b.recentRank) return a.recentRank < b.recentRank;  // ranks past the packed width
        if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
        if (a.length != b.length) return a.length < b.length;
        const auto& pathA = notes[static_cast<std::size_t>(a.position)].relativePath;
        const auto& pathB = notes[static_cast<std::size_t>(b.position)].relativePath;
        if (const int order = pathA.compare(pathB); order != 0) return order < 0;
        return a.candidate < b.candidate;
    };
    // Only the shown rows need ordering: the candidate place makes the order total, so choosing
    // the first `bound` gives what a full stable sort would.
    const std::size_t shown = std::min(bound, kept.size());
    // A partial sort is used only when few rows are shown: 20 of 80 matches get the full sort, 20
    // of 81 the partial one.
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

// Recents come first, then the newest notes, passing over recents so that none appears twice.
// Those still count as examined: with 2 recents, a limit of 5 and newest notes that begin recent,
// other, recent, other, other, the walk reads 5 to add 3 and `lastExamined_` is 7.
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
    // Empty pieces are skipped and pieces not found add nothing. With two spaces between "to" and
    // "do", the second space ends a piece at byte 3, where `start` already is, so only "to" and
    // "do" are searched.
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
