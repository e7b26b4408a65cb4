/*
 * Counts how many lines a text change added, removed and changed, and turns those counts into a
 * short phrase or JSON. Both texts are split into lines, and the equal lines at their start and
 * end are set aside. What remains in the middle is aligned by its longest common subsequence, or
 * paired by position when either side is too long for that. Between two matched lines, a removed
 * line and an added line together count as one changed line.
 */
#include "TovuCore/AgentFiles/NoteLineChange.h"

#include "TovuPlatform/text/Normalization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace tovu {
namespace {

// The views point into `text`, which must outlive them. A final newline ends the last line rather
// than starting an empty one: "a" and "a\n" both give one line, "a\n\n" gives two.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    if (text.empty()) return result;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Lines are compared by their NFC forms, made once per line.
std::vector<std::string> normalized(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::vector<std::string> result;
    result.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) result.push_back(platform::nfc(lines[i]));
    return result;
}

// `at(i, j)` holds the length of the longest common subsequence of old from i on and now from j
// on. It is filled from the end, so the extra last row and column stay zero as the base case.
NoteLineChange aligned(const std::vector<std::string>& old, const std::vector<std::string>& now) {
    const std::size_t n = old.size();
    const std::size_t m = now.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = old[i] == now[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::int64_t added = 0, removed = 0, changed = 0, addedRun = 0, removedRun = 0;
    // Settles the unmatched lines since the last match: 1 removed and 2 added become 1 changed and
    // 1 added.
    const auto closeRun = [&] {
        const auto paired = std::min(removedRun, addedRun);
        changed += paired;
        removed += removedRun - paired;
        added += addedRun - paired;
        removedRun = addedRun = 0;
    };
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (old[i] == now[j]) {
            closeRun();
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++addedRun;
            ++j;
        } else {
            // Ties land here too: for old {a, b} and now {b, a}, a is removed, b matches, and the
            // later a is added.
            ++removedRun;
            ++i;
        }
    }
    // Once one side runs out, the rest of the other joins the run still open, so it can pair with
    // lines already in it.
    removedRun += static_cast<std::int64_t>(n - i);
    addedRun += static_cast<std::int64_t>(m - j);
    closeRun();
    return {added, removed, changed};
}

}  // namespace

NoteLineChange::NoteLineChange(std::int64_t added, std::int64_t removed, std::int64_t changed)
    : added(std::max<std::int64_t>(added, 0)),
      removed(std::max<std::int64_t>(removed, 0)),
      changed(std::max<std::int64_t>(changed, 0)) {}

NoteLineChange operator+(const NoteLineChange& a, const NoteLineChange& b) {
    return {a.added + b.added, a.removed + b.removed, a.changed + b.changed};
}

NoteLineChange NoteLineChange::between(const std::optional<std::string_view>& prior, std::string_view resulting) {
    const auto old = lines(prior.value_or(std::string_view{}));
    const auto now = lines(resulting);
    const auto equal = [](std::string_view a, std::string_view b) { return a == b || platform::nfcEqual(a, b); };
    const std::size_t shorter = std::min(old.size(), now.size());
    std::size_t prefix = 0;
    while (prefix < shorter && equal(old[prefix], now[prefix])) ++prefix;
    // The bound keeps a line from counting in both prefix and suffix: {a, a} against {a} gives
    // prefix 1, suffix 0 and one line removed.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && equal(old[old.size() - 1 - suffix], now[now.size() - 1 - suffix])) ++suffix;
    const std::size_t oldMiddle = old.size() - prefix - suffix;
    const std::size_t newMiddle = now.size() - prefix - suffix;
    const auto oldCount = static_cast<std::int64_t>(oldMiddle);
    const auto newCount = static_cast<std::int64_t>(newMiddle);
    if (oldMiddle == 0 || newMiddle == 0) return {newCount, oldCount, 0};
    // The alignment table grows with the product of both lengths, so longer middles are only
    // paired by count: 5 old and 3 new lines give 3 changed and 2 removed, even if some are equal.
    if (oldMiddle > maximumAlignedLines || newMiddle > maximumAlignedLines) {
        const auto paired = std::min(oldCount, newCount);
        return {newCount - paired, oldCount - paired, paired};
    }
    return aligned(normalized(old, prefix, old.size() - suffix), normalized(now, prefix, now.size() - suffix));
}

// Only the first piece carries the noun, as in "2 lines added, 1 removed"; with all counts zero
// the result is empty.
std::string NoteLineChange::summary() const {
    std::string result;
    const std::pair<std::int64_t, const char*> pieces[] = {
        {added, "added"}, {removed, "removed"}, {changed, "changed"}};
    for (const auto& [count, word] : pieces) {
        if (count <= 0) continue;
        if (result.empty()) {
            result = std::to_string(count) + (count == 1 ? " line " : " lines ") + word;
        } else {
            result += ", " + std::to_string(count) + " " + word;
        }
    }
    return result;
}

void to_json(nlohmann::json& json, const NoteLineChange& change) {
    json = {{"added", change.added}, {"removed", change.removed}, {"changed", change.changed}};
}

// `at` throws when a key is absent, so all three counts must be present.
void from_json(const nlohmann::json& json, NoteLineChange& change) {
    change.added = json.at("added").get<std::int64_t>();
    change.removed = json.at("removed").get<std::int64_t>();
    change.changed = json.at("changed").get<std::int64_t>();
}

}  // namespace tovu
