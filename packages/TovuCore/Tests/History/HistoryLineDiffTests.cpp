/*
 * Checks the line comparison between a note's current text and an older version, and the folded
 * preview built from it. Lines found only in the current text are removed, and lines found only in
 * the version are restored, as if the version were being brought back. The diff numbers its rows
 * from zero, and the preview keeps those numbers while replacing distant unchanged rows with gaps.
 * The helpers turn both results into short strings, so an expected layout can be written on one
 * line.
 */
#include "TovuCore/History/HistoryLineDiff.h"

#include <gtest/gtest.h>

#include "TovuCore/History/NoteHistoryView.h"

namespace tovu {
namespace {

using Kind = HistoryLineDiff::Line::Kind;

std::string kinds(const std::vector<HistoryLineDiff::Line>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line.kind == Kind::same ? '=' : line.kind == Kind::removed ? '-' : '+';
    }
    return out;
}

// Lines are joined without a final break, since a trailing break would add an empty last line to
// the diff. The default of -1 matches no index, so no line is changed.
std::string numbered(int count, int changedAt = -1, std::string_view changed = "changed") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += i == changedAt ? std::string(changed) : "line " + std::to_string(i);
        if (i + 1 < count) text += "\n";
    }
    return text;
}

TEST(HistoryLineDiffTests, Table) {
    struct Case {
        const char* name;
        std::string current;
        std::string version;
        std::string kinds;
    };
    // An empty text counts as one empty line, which is why "empty current" starts with a removed
    // row. Likewise "a\n" has two lines, the second empty. Carriage returns belong to their line:
    // "a\r" differs from "a", and just the last line, which has no break, is the same on both
    // sides.
    const Case cases[] = {
        {"equal", "a\nb\nc", "a\nb\nc", "==="},
        {"empty current", "", "a\nb", "-++"},
        {"appended", "a\nb", "a\nb\nc\nd", "==++"},
        {"lacks the end", "a\nb\nc", "a", "=--"},
        {"removed before restored", "a\nx\ny\nb", "a\np\nb", "=--+="},
        {"line ends differ", "a\r\nb\r\nc", "a\nb\nc", "--++="},
        {"trailing break", "a\n", "a", "=-"},
        {"one change in a long note", numbered(10000), numbered(10000, 5000),
         std::string(5000, '=') + "-+" + std::string(4999, '=')},
    };
    for (const Case& test : cases) {
        const auto lines = HistoryLineDiff::lines(test.current, test.version);
        EXPECT_EQ(kinds(lines), test.kinds) << test.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // ASSERT ends the test at the first wrong id; the last case alone has 10,001 rows.
            ASSERT_EQ(lines[i].id, static_cast<int>(i)) << test.name;
        }
    }
    const auto empty = HistoryLineDiff::lines("", "a\nb");
    EXPECT_EQ(empty[0], (HistoryLineDiff::Line{0, "", Kind::removed}));
    EXPECT_EQ(empty[2], (HistoryLineDiff::Line{2, "b", Kind::restored}));
}

TEST(HistoryLineDiffTests, MiddlesAboveTheLimitAreNotCompared) {
    // Middles of `count` lines that differ at both ends and share every other line inside:
    // compared at 2,000 lines, all removed then restored at 2,001.
    const auto sides = [](int count) {
        std::string current = "head\n";
        std::string version = "head\n";
        for (int i = 0; i < count; ++i) {
            // With 2,000 lines the last index, 1999, is odd and would be shared. Excluding it
            // keeps the middle at its full length, because equal lines at its end could be counted
            // with the tail.
            const bool shared = i % 2 == 1 && i != count - 1;
            current += (shared ? "shared " : "old ") + std::to_string(i) + "\n";
            version += (shared ? "shared " : "new ") + std::to_string(i) + "\n";
        }
        return std::pair(current + "tail", version + "tail");
    };
    const auto [current2000, version2000] = sides(2000);
    const auto compared = HistoryLineDiff::lines(current2000, version2000);
    // The odd indexes below 1999 give 999 shared lines, leaving 1,001 old and 1,001 new ones, plus
    // head and tail.
    EXPECT_EQ(compared.size(), 1 + 999 + 1001 + 1001 + 1u);
    EXPECT_EQ(kinds(compared).substr(0, 5), "=-+=-");
    const auto [current2001, version2001] = sides(2001);
    // One line more and the 1,000 shared lines inside are also shown as removed and then restored;
    // just head and tail still match.
    EXPECT_EQ(kinds(HistoryLineDiff::lines(current2001, version2001)),
              "=" + std::string(2001, '-') + std::string(2001, '+') + "=");
}

// A line prints its diff id and a space, a gap its id and the number of rows it hides, so "[gap
// 11x7]" hides seven rows.
std::string describe(const NoteHistoryView::Preview& preview) {
    std::string out;
    for (const auto& row : preview.rows) {
        if (const auto* gap = std::get_if<NoteHistoryView::Gap>(&row.content)) {
            out += "[gap " + std::to_string(gap->id) + "x" + std::to_string(gap->count) + "]";
        } else {
            out += std::to_string(std::get<HistoryLineDiff::Line>(row.content).id) + " ";
        }
    }
    return out;
}

TEST(HistoryLineDiffTests, PreviewFoldsUnchangedRuns) {
    // Each changed position replaces a line, which gives two diff rows, one removed and one
    // restored. Rows after it are therefore shifted by one against the line numbers.
    const auto changeAt = [](int count, std::vector<int> positions) {
        std::string current;
        std::string version;
        for (int i = 0; i < count; ++i) {
            current += "l" + std::to_string(i) + (i + 1 < count ? "\n" : "");
            const bool changed = std::find(positions.begin(), positions.end(), i) != positions.end();
            version += (changed ? "X" : "l") + std::to_string(i) + (i + 1 < count ? "\n" : "");
        }
        return NoteHistoryView::makePreview("e", current, version);
    };
    // Ten lines, the first changed: its removed and restored rows (0, 1), two lines of context,
    // then the other seven folded.
    const auto first = changeAt(10, {0});
    // The gap hides rows 4 to 10 and takes the id 11, the row number just past its end.
    EXPECT_EQ(describe(first), "0 1 2 3 [gap 11x7]");
    EXPECT_EQ(first.removed, 1);
    EXPECT_EQ(first.restored, 1);
    // A gap's identity is negative, here -11 - 1, so it cannot equal a line id, which counts from
    // zero.
    EXPECT_EQ(first.rows.back().identity(), -12);

    // Without a change there is no context to fold around, and every line is shown.
    const auto equal = NoteHistoryView::makePreview("e", "a\nb\nc", "a\nb\nc");
    EXPECT_EQ(describe(equal), "0 1 2 ");
    EXPECT_EQ(equal.text, "a\nb\nc");
}

TEST(HistoryLineDiffTests, PreviewOfSeparateChanges) {
    const auto preview = [](std::string current, std::string version) {
        return describe(NoteHistoryView::makePreview("e", current, version));
    };
    // Thirteen diff lines whose changes (lines the version lacks) sit at the given positions.
    const auto without = [](std::vector<int> missing) {
        std::string current;
        std::string version;
        for (int i = 0; i < 13; ++i) {
            const std::string line = "l" + std::to_string(i) + (i < 12 ? "\n" : "");
            current += line;
            if (std::find(missing.begin(), missing.end(), i) == missing.end()) version += line;
        }
        return std::pair(current, version);
    };
    const auto [current, version] = without({3, 9});
    // Two rows of context on each side of 3 and 9 cover 1 to 5 and 7 to 11. Rows 0, 6 and 12
    // remain, and even a single row is folded.
    EXPECT_EQ(preview(current, version), "[gap 1x1]1 2 3 4 5 [gap 7x1]7 8 9 10 11 [gap 13x1]");
    const auto [closeCurrent, closeVersion] = without({3, 8});
    // Moving the second change to 8 makes the context 6 to 10, which touches the first block, so
    // no gap lies between them.
    EXPECT_EQ(preview(closeCurrent, closeVersion), "[gap 1x1]1 2 3 4 5 6 7 8 9 10 [gap 13x2]");
}

}  // namespace
}  // namespace tovu
