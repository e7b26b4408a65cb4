#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// How many lines an edit added, removed and changed in a text file, with its short summary
// ("3 lines added, 1 changed").
//
// Contract:
// - Counts are never negative: the initializer and `+` turn a negative value into 0.
// - between() splits at line feeds (a carriage return stays in its line; a final line feed ends
//   the last line instead of starting an empty one) and compares lines under canonical
//   equivalence. Common leading and trailing lines are dropped; the rest is aligned by longest
//   common subsequence when both sides hold at most 500 lines, and counted from the sizes alone
//   otherwise. In every stretch of unmatched lines, pairs count as changed, the rest as added or
//   removed.
struct NoteLineChange {
    static constexpr std::size_t maximumAlignedLines = 500;

    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::int64_t changed = 0;

    NoteLineChange() = default;
    NoteLineChange(std::int64_t added, std::int64_t removed, std::int64_t changed);

    static NoteLineChange none() { return {}; }
    bool isEmpty() const { return added == 0 && removed == 0 && changed == 0; }

    static NoteLineChange between(const std::optional<std::string_view>& prior, std::string_view resulting);

    std::string summary() const;

    friend NoteLineChange operator+(const NoteLineChange& a, const NoteLineChange& b);
    friend bool operator==(const NoteLineChange&, const NoteLineChange&) = default;
};

void to_json(nlohmann::json& json, const NoteLineChange& change);
void from_json(const nlohmann::json& json, NoteLineChange& change);

}  // namespace tovu
