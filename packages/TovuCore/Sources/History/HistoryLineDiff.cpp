/*
 * Compares two texts line by line and returns one ordered list of shared, removed and restored
 * lines. Both texts are split into views, the equal lines at the start and end are counted off,
 * and only the middles between them go through the subsequence table. The rows are then emitted in
 * order: head, middle, tail, each taking its place in the list as its id.
 */
#include "TovuCore/History/HistoryLineDiff.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace tovu {

namespace {

// The views point into `text`, which must outlive them. Empty text gives one empty line, and a
// final newline gives a last empty line: "a\n" becomes "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::vector<HistoryLineDiff::Line> HistoryLineDiff::lines(std::string_view current, std::string_view version) {
    using Kind = Line::Kind;
    const auto c = splitLines(current);
    const auto v = splitLines(version);
    const std::size_t shorter = std::min(c.size(), v.size());
    std::size_t head = 0;
    while (head < shorter && c[head] == v[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // Stopping at `shorter - head` keeps a line from counting in both head and tail. For "a\na"
    // against "a", head takes 1 of the shorter side's 1 line, so tail stays 0 and the middle is
    // the one extra "a".
    while (tail < shorter - head && c[c.size() - 1 - tail] == v[v.size() - 1 - tail]) {
        ++tail;
    }
    const std::span<const std::string_view> middleC(c.data() + head, c.size() - head - tail);
    const std::span<const std::string_view> middleV(v.data() + head, v.size() - head - tail);

    std::vector<Line> result;
    result.reserve(c.size() + v.size());
    const auto emit = [&result](std::string_view text, Kind kind) {
        result.push_back({static_cast<int>(result.size()), std::string(text), kind});
    };
    for (std::size_t i = 0; i < head; ++i) {
        emit(c[i], Kind::same);
    }
    std::size_t i = 0;
    std::size_t j = 0;
    if (middleC.size() <= lineLimit && middleV.size() <= lineLimit) {
        // table(i, j): the longest common subsequence of middleC from i and middleV from j.
        const std::size_t columns = middleV.size() + 1;
        // The extra row and column stay zero and stand for an exhausted side, so the fill from the
        // bottom right can read `row + 1` and `column + 1` without a bounds test.
        std::vector<std::uint32_t> table((middleC.size() + 1) * columns, 0);
        const auto cell = [&](std::size_t row, std::size_t column) -> std::uint32_t& {
            return table[row * columns + column];
        };
        for (std::size_t row = middleC.size(); row-- > 0;) {
            for (std::size_t column = middleV.size(); column-- > 0;) {
                cell(row, column) = middleC[row] == middleV[column]
                                        ? cell(row + 1, column + 1) + 1
                                        : std::max(cell(row + 1, column), cell(row, column + 1));
            }
        }
        while (i < middleC.size() && j < middleV.size()) {
            if (middleC[i] == middleV[j]) {
                emit(middleC[i], Kind::same);
                ++i;
                ++j;
            } else if (cell(i + 1, j) < cell(i, j + 1)) {
                // Taken only when skipping the version's line keeps strictly more in common. A tie
                // removes first, so "a" changed to "b" lists "a" as removed, then "b" as restored.
                emit(middleV[j++], Kind::restored);
            } else {
                emit(middleC[i++], Kind::removed);
            }
        }
    }
    // When a middle is over the limit, i and j are still 0 here, so the whole current middle is
    // listed as removed and the whole version middle as restored.
    for (; i < middleC.size(); ++i) {
        emit(middleC[i], Kind::removed);
    }
    for (; j < middleV.size(); ++j) {
        emit(middleV[j], Kind::restored);
    }
    for (std::size_t k = c.size() - tail; k < c.size(); ++k) {
        emit(c[k], Kind::same);
    }
    return result;
}

}  // namespace tovu
