#pragma once

#include "TovuCore/QuickSwitcher/QuickSwitcher.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherIndex.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// The quick switcher's ranked search over one title index. The empty query lists the recents,
// then the newest notes; a typed query examines one short candidate list of the index (or, while
// the query grows, only the previous query's matches), tiers each candidate and orders the
// matches: exact titles, then title prefixes and word starts (recent ones first), then titles
// that only contain the query; ties go to recency, vault order, date, length and path.
//
// Contract:
// - One owner at a time: `results` changes the value (it keeps the previous query and all its
//   matches for narrowing) and must not run on one value from two threads at once. Copies share
//   the immutable index.
// - `highlights` touches no state.
class QuickSwitcherSearch {
public:
    using VaultOrder = std::unordered_map<std::string, int>;

    explicit QuickSwitcherSearch(std::shared_ptr<const QuickSwitcherIndex> index, VaultOrder vaultOrder = {});

    const QuickSwitcherIndex& index() const { return *index_; }
    VaultOrder vaultOrder;

    // At most `limit` matches (a negative limit acts as 0) for the query as typed, in display order.
    std::vector<QuickSwitcherMatch> results(std::string_view query, const QuickSwitcherRecents& recents, int limit);
    // How many candidates the last `results` examined.
    std::size_t lastExamined() const { return lastExamined_; }

    // The UTF-16 ranges of the title to emphasise: the first occurrence of each whitespace-cut
    // piece of the query as typed, matched whole characters at a time ignoring case, diacritics
    // and widths, in piece order (they may overlap or repeat).
    static std::vector<platform::Utf16Range> highlights(std::string_view title, std::string_view query);

private:
    using Position = QuickSwitcherIndex::Position;
    struct Previous {
        std::string query;
        std::vector<Position> matches;
    };
    std::vector<QuickSwitcherMatch> emptyQuery(const std::unordered_map<Position, int>& recentRank,
                                               const std::vector<Position>& recentOrder, std::size_t limit);

    std::shared_ptr<const QuickSwitcherIndex> index_;
    std::optional<Previous> previous_;
    // Recent rank by position, largest for the others; set for one call's recents and reset after.
    std::vector<int> rankByPosition_;
    std::size_t lastExamined_ = 0;
};

}  // namespace tovu
