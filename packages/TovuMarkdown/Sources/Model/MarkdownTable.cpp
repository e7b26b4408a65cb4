/*
 * Finds the pipe table around a text position. `run` gathers the neighbouring lines that hold a
 * "|", then looks for the first line whose successor is a delimiter row with as many cells.
 * `cells` does the splitting for header and delimiter alike, so both are counted by the same
 * rules, and `cellRanges` trims its pieces. Ranges are UTF-16 offsets into the whole text, not
 * into the line.
 */
#include "TovuMarkdown/Model/MarkdownTable.h"

#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::CharacterClass;

char16_t at(std::u16string_view text, int64_t index) { return text[static_cast<std::size_t>(index)]; }

Utf16Range lineAt(std::u16string_view text, int64_t position) { return platform::paragraphRange(text, {position, 0}); }

bool holdsPipe(std::u16string_view text, Utf16Range line) {
    return platform::substring(text, line).find(u'|') != std::u16string_view::npos;
}

bool isHorizontalBlank(std::u16string_view text, Utf16Range range) {
    for (int64_t k = range.location; k < range.end(); ++k) {
        if (!platform::isMember(at(text, k), CharacterClass::whitespace)) return false;
    }
    return true;
}

std::u16string_view trimmedHorizontal(std::u16string_view text, Utf16Range range) {
    return platform::trimming(platform::substring(text, range), CharacterClass::whitespace);
}

}  // namespace

std::vector<Utf16Range> MarkdownTableScanner::cells(Utf16Range line, std::u16string_view text) {
    std::vector<Utf16Range> pieces;
    line = platform::clampedRange(line, text);
    int64_t end = line.end();
    while (end > line.location && (at(text, end - 1) == u'\r' || at(text, end - 1) == u'\n')) --end;
    const Utf16Range content = platform::rangeFromBounds(line.location, end);
    if (content.length == 0 || !holdsPipe(text, content)) return pieces;
    // `boundary` is the start of the piece being read; each unescaped pipe closes it and the next
    // piece starts one unit later.
    int64_t boundary = content.location;
    bool sawPipe = false;
    for (int64_t k = content.location; k < end; ++k) {
        const char16_t u = at(text, k);
        // A backslash takes the next unit with it, so an escaped pipe does not split: "a\|b" has
        // no boundary and gives no cells, though `holdsPipe` accepts the line.
        if (u == u'\\' && k + 1 < end) {
            ++k;
            continue;
        }
        if (u == u'|') {
            pieces.push_back(platform::rangeFromBounds(boundary, k));
            boundary = k + 1;
            sawPipe = true;
        }
    }
    if (!sawPipe) return {};
    pieces.push_back(platform::rangeFromBounds(boundary, end));
    // Outer pipes leave a blank piece at each end. "| a | b |" splits into four pieces and keeps
    // two. At most one piece goes from each side, so in "| a | |" the blank second cell stays.
    if (!pieces.empty() && isHorizontalBlank(text, pieces.front())) pieces.erase(pieces.begin());
    if (!pieces.empty() && isHorizontalBlank(text, pieces.back())) pieces.pop_back();
    return pieces;
}

std::vector<Utf16Range> MarkdownTableScanner::cellRanges(Utf16Range line, std::u16string_view text) {
    std::vector<Utf16Range> result;
    for (const auto piece : cells(line, text)) {
        int64_t start = piece.location, end = piece.end();
        while (start < end && (at(text, start) == u' ' || at(text, start) == u'\t')) ++start;
        while (end > start && (at(text, end - 1) == u' ' || at(text, end - 1) == u'\t')) --end;
        // For "|  |x|" the blank cell covers offsets 1 to 3 and becomes the empty range at 3,
        // directly before its closing pipe.
        result.push_back(start == end ? Utf16Range{piece.end(), 0} : platform::rangeFromBounds(start, end));
    }
    return result;
}

std::optional<std::vector<MarkdownTable::Alignment>> MarkdownTableScanner::delimiterAlignments(
    Utf16Range line, std::u16string_view text) {
    const auto pieces = cells(line, text);
    if (pieces.empty()) return std::nullopt;
    std::vector<MarkdownTable::Alignment> alignments;
    for (const auto piece : pieces) {
        std::u16string_view cell = trimmedHorizontal(text, piece);
        if (cell.empty()) return std::nullopt;
        const bool colonFirst = cell.front() == u':';
        if (colonFirst) cell.remove_prefix(1);
        // Tested after the first colon is removed, so a lone ":" is not counted as both colons.
        const bool colonLast = !cell.empty() && cell.back() == u':';
        if (colonLast) cell.remove_suffix(1);
        // At least one dash must remain between the colons, and nothing else. ":-:" is centred,
        // while "::" makes the whole line no delimiter row.
        if (cell.empty() || cell.find_first_not_of(u'-') != std::u16string_view::npos) return std::nullopt;
        using enum MarkdownTable::Alignment;
        alignments.push_back(colonFirst && colonLast ? center : colonFirst ? leading : colonLast ? trailing : unset);
    }
    return alignments;
}

std::optional<MarkdownTable> MarkdownTableScanner::Run::tableAt(int64_t position) const {
    // A run can begin with pipe lines that belong to no table; positions on those lines get none
    // even though the run has a table further down.
    if (!table || !range.contains(position) || position < table->headerRange.location) return std::nullopt;
    return table;
}

MarkdownTableScanner::Run MarkdownTableScanner::run(int64_t position, std::u16string_view text,
                                                    const std::function<bool(Utf16Range)>& admits) {
    Run result;
    const auto length = static_cast<int64_t>(text.size());
    if (length == 0) return result;
    // A position at or past the end moves onto the last unit, so a caret after the final character
    // still finds a line.
    const int64_t clamped = std::clamp<int64_t>(position, 0, length - 1);
    const auto joins = [&](Utf16Range line) { return holdsPipe(text, line) && (!admits || admits(line)); };
    const Utf16Range line = lineAt(text, clamped);
    result.range = {line.location, 0};
    if (!joins(line)) return result;
    std::vector<Utf16Range> lines{line};
    while (lines.back().location > 0) {
        // The unit just before a line's start belongs to the previous line's terminator, so
        // looking it up yields that line.
        const Utf16Range previous = lineAt(text, lines.back().location - 1);
        if (!joins(previous)) break;
        lines.push_back(previous);
    }
    // The upward walk collected the lines nearest first. Reversing puts them in text order and
    // makes the starting line the last one again, which the downward walk continues from.
    std::reverse(lines.begin(), lines.end());
    while (lines.back().end() < length) {
        const Utf16Range next = lineAt(text, lines.back().end());
        if (!joins(next)) break;
        lines.push_back(next);
    }
    result.range = platform::rangeFromBounds(lines.front().location, lines.back().end());
    // With lines "x|y|z", "a|b", "-|-" and "1|2", the first fails because "a|b" is no delimiter
    // row. The second matches with two cells each, so the table starts there and "1|2" is its
    // body.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto header = cells(lines[i], text);
        if (header.empty()) continue;
        auto alignments = delimiterAlignments(lines[i + 1], text);
        if (!alignments || alignments->size() != header.size()) continue;
        MarkdownTable table;
        table.range = platform::rangeFromBounds(lines[i].location, lines.back().end());
        table.headerRange = lines[i];
        table.delimiterRange = lines[i + 1];
        // The loop condition guarantees that line i + 1 exists, so i + 2 is at most the end and a
        // table without body rows gets an empty list. Body rows are taken whatever their cell
        // count.
        table.bodyRanges.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 2, lines.end());
        table.alignments = std::move(*alignments);
        for (int64_t k = table.range.location; k < table.range.end(); ++k) {
            if (at(text, k) == u'|') table.pipeRanges.push_back({k, 1});
        }
        result.table = std::move(table);
        break;
    }
    return result;
}

std::optional<MarkdownTable> MarkdownTableScanner::table(int64_t position, std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    const int64_t clamped = std::clamp<int64_t>(position, 0, static_cast<int64_t>(text.size()) - 1);
    // The clamped position goes to both calls, so the lookup tests the same place the run was
    // built around.
    return run(clamped, text).tableAt(clamped);
}

}  // namespace tovu
