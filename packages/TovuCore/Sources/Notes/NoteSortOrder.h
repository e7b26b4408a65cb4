#pragma once

#include "TovuCore/Notes/NoteFile.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class NoteSortKey { modified, created, title, recorded };

namespace NoteSortKeys {
inline constexpr std::array<NoteSortKey, 4> allCases{NoteSortKey::modified, NoteSortKey::created, NoteSortKey::title,
                                                     NoteSortKey::recorded};
std::string_view rawValue(NoteSortKey key);
std::optional<NoteSortKey> fromRawValue(std::string_view raw);
std::string_view label(NoteSortKey key);
bool prefersAscending(NoteSortKey key);
std::string_view directionLabel(NoteSortKey key, bool ascending);
}  // namespace NoteSortKeys

struct NoteSortOrder {
    NoteSortKey key = NoteSortKey::modified;
    bool isAscending = false;

    // Date Modified, newest first.
    static const NoteSortOrder defaultOrder;

    // The selected key flips the direction; another key starts in its preferred direction.
    NoteSortOrder selecting(NoteSortKey newKey) const;

    friend bool operator==(const NoteSortOrder&, const NoteSortOrder&) = default;
};

// {"key": ..., "isAscending": ...}, in that order; both members are required.
void to_json(nlohmann::ordered_json& json, const NoteSortOrder& order);
void from_json(const nlohmann::json& json, NoteSortOrder& order);
void from_json(const nlohmann::ordered_json& json, NoteSortOrder& order);

// A search result list either keeps the engine's relevance order or is sorted.
struct NoteSearchOrder {
    static NoteSearchOrder sorted(NoteSortOrder order) { return NoteSearchOrder{order}; }
    static NoteSearchOrder relevance() { return NoteSearchOrder{}; }

    // Absent for relevance.
    const std::optional<NoteSortOrder>& order() const { return order_; }

    friend bool operator==(const NoteSearchOrder&, const NoteSearchOrder&) = default;

private:
    NoteSearchOrder() = default;
    explicit NoteSearchOrder(NoteSortOrder order) : order_(order) {}
    std::optional<NoteSortOrder> order_;
};

namespace NoteOrdering {
// A stable sort; titles compare as a file browser does, and the vault-relative path breaks every
// remaining tie. Notes with a recording date lead under `recorded` in both directions.
std::vector<NoteFile> sorted(const std::vector<NoteFile>& notes, const NoteSortOrder& order,
                             const std::map<std::string, Date>& recordedAt);
}  // namespace NoteOrdering

}  // namespace tovu
