#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What restoring a version would change, line by line: lines both texts share, lines of the
// current text that would go, and lines of the version that would come back.
struct HistoryLineDiff {
    // The most changed lines on either side that are compared line by line.
    static constexpr std::size_t lineLimit = 2000;

    struct Line {
        enum class Kind { same, removed, restored };

        int id = 0;  // the row's position in the result
        std::string text;
        Kind kind = Kind::same;

        friend bool operator==(const Line&, const Line&) = default;
    };

    // Lines are split at "\n" only. The common head and tail are set aside first; the middles
    // are compared by longest common subsequence unless either has more than lineLimit lines.
    static std::vector<Line> lines(std::string_view current, std::string_view version);
};

}  // namespace tovu
