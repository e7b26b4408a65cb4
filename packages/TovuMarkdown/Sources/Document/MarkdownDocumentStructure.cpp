/*
 * Keeps the sorted code and comment blocks of a text correct across edits by rescanning only a
 * stretch around each one. An edit enters through apply, which moves the footnote entries, tries a
 * shortcut for same-length edits inside a block, and otherwise rescans from the touched line or
 * old block and joins old, fresh and shifted blocks. Stored offsets belong to the text last given,
 * so edits have to arrive one by one and in order. Footnotes are only moved and flagged until
 * refreshFootnotes scans them again.
 */
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include <algorithm>

namespace tovu {
namespace {

int64_t unitCount(std::u16string_view text) { return static_cast<int64_t>(text.size()); }
// Lines as the block scan reads them: a line separator (U+2028) stays inside its line.
Utf16Range paragraphContaining(std::u16string_view text, int64_t position) {
    return platform::paragraphRange(text, {position, 0});
}

// The number of blocks before the first one for which `after` holds (blocks are sorted), counting
// the bisection steps.
template <typename Block, typename After>
std::size_t partitionPoint(const std::vector<Block>& blocks, After after, int64_t& steps) {
    std::size_t low = 0, high = blocks.size();
    while (low < high) {
        ++steps;
        const std::size_t middle = low + (high - low) / 2;
        if (after(blocks[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Strictly before: with blocks at 0, 40 and 90, position 40 gives 1, which is also the index of
// the block at 40.
template <typename Block>
std::size_t countStartingBefore(const std::vector<Block>& blocks, int64_t position, int64_t& steps) {
    return partitionPoint(
        blocks, [&](const Block& block) { return block.range.location >= position; }, steps);
}

// The block holding the position: an unclosed last block holds everything after its start.
template <typename Block, typename IsUnclosed>
std::optional<int64_t> candidateStart(const std::vector<Block>& blocks, int64_t position, bool countingItsStart,
                                      int64_t& steps, IsUnclosed isUnclosed) {
    if (blocks.empty()) return std::nullopt;
    const Block* found = nullptr;
    // Tested apart from the bisection, which asks for an end past the position and so fails at the
    // very end of the text, where an unclosed block still holds.
    if (isUnclosed(blocks.back()) && position >= blocks.back().range.location) {
        found = &blocks.back();
    } else {
        const auto index = partitionPoint(
            blocks, [&](const Block& block) { return block.range.end() > position; }, steps);
        if (index < blocks.size() && blocks[index].range.location <= position) found = &blocks[index];
    }
    // With countingItsStart false, a position on the block's first unit counts as outside, since a
    // scan arriving there has not yet opened the block.
    if (!found || (!countingItsStart && found->range.location == position)) return std::nullopt;
    return found->range.location;
}

template <typename Block>
bool sameBlocks(const std::vector<Block>& old, std::size_t from, std::size_t to, const std::vector<Block>& fresh,
                int64_t& compared) {
    if (to < from || to - from != fresh.size()) return false;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        ++compared;
        if (!(old[from + i] == fresh[i])) return false;
    }
    return true;
}

// An empty range at 10 meets a block covering 8 to 14, but not one that ends or starts at 10.
template <typename Block>
std::vector<Block> meeting(const std::vector<Block>& blocks, Utf16Range range) {
    std::vector<Block> result;
    if (range.length < 0) return result;
    auto it = std::upper_bound(blocks.begin(), blocks.end(), range.location,
                               [](int64_t location, const Block& block) { return location < block.range.end(); });
    for (; it != blocks.end() && it->range.location < range.end(); ++it) result.push_back(*it);
    return result;
}

}  // namespace

void MarkdownDocumentStructure::reset(std::u16string_view text) {
    blocks_ = MarkdownDocumentParser::scanBlocks(text, 0).blocks;
    blocks_.footnotes = MarkdownFootnotes::scan(text, blocks_.code);
    footnotesNeedRefresh_ = false;
    length_ = unitCount(text);
}

std::optional<int64_t> MarkdownDocumentStructure::blockStart(int64_t position,
                                                             const std::vector<MarkdownCodeBlock>& code,
                                                             const std::vector<MarkdownCommentBlock>& comments,
                                                             bool countingItsStart) {
    if (position < 0) return std::nullopt;
    const auto codeStart = candidateStart(code, position, countingItsStart, work_.searchedBlocks,
                                          [](const MarkdownCodeBlock& block) { return !block.closingFence; });
    const auto commentStart = candidateStart(comments, position, countingItsStart, work_.searchedBlocks,
                                             [](const MarkdownCommentBlock& block) { return !block.closingMarker; });
    // Where a code block and a comment block both hold the position, the earlier start wins, so a
    // rescan from there takes in both.
    if (codeStart && commentStart) return std::min(*codeStart, *commentStart);
    return codeStart ? codeStart : commentStart;
}

// Answers the touched lines when an edit inside a block left its structure alone, or none when a
// rescan is needed. Stored ranges fit the new text only because no offset has moved, so delta must
// be zero.
std::optional<Utf16Range> MarkdownDocumentStructure::unchangedContentRange(Utf16Range edited,
                                                                           std::u16string_view text) {
    // The line at the edit's end is added because an edit ending in a line feed leaves the text
    // behind it as a line of its own, and that line may now read as a marker.
    const Utf16Range lines = platform::paragraphRange(text, edited).unionWith(paragraphContaining(text, edited.end()));
    const auto inside = [&](Utf16Range content) {
        return lines.location >= content.location && edited.end() < content.end() && lines.end() <= content.end();
    };
    const auto forEachLine = [&](auto test) {
        for (int64_t q = lines.location; q < lines.end();) {
            const Utf16Range line = paragraphContaining(text, q);
            if (test(line)) return true;
            q = std::max(line.end(), q + 1);
        }
        return false;
    };
    const auto& code = blocks_.code;
    const auto codeIndex = countStartingBefore(code, edited.location, work_.searchedBlocks);
    if (codeIndex > 0 && inside(code[codeIndex - 1].contentRange)) {
        const auto& block = code[codeIndex - 1];
        work_.scannedUTF16 += lines.length + block.openingFence.length;
        // Closing depends on the character and length of the opening run, so the opening line is
        // read again. A touched line that now closes the block rules out this answer.
        if (const auto opening = MarkdownDocumentParser::fence(text, block.openingFence)) {
            if (lines.length == 0) return lines;
            if (!forEachLine(
                    [&](Utf16Range line) { return MarkdownDocumentParser::closesFence(text, line, *opening); }))
                return lines;
        }
    }
    const auto& comments = blocks_.comments;
    const auto commentIndex = countStartingBefore(comments, edited.location, work_.searchedBlocks);
    if (commentIndex > 0 && inside(comments[commentIndex - 1].contentRange)) {
        work_.scannedUTF16 += lines.length;
        if (forEachLine(
                [&](Utf16Range line) { return MarkdownDocumentParser::commentMarker(text, line).has_value(); })) {
            return std::nullopt;
        }
        return lines;
    }
    return std::nullopt;
}

void MarkdownDocumentStructure::noteFootnoteEdit(Utf16Range edited, int64_t delta, std::u16string_view text) {
    // The entries still hold old offsets, so the replaced old length is worked out first: typing 3
    // units over 1 gives an edited length of 3 and a delta of 2, hence 1 old unit.
    blocks_.footnotes.shift({edited.location, std::max<int64_t>(0, edited.length - delta)}, delta);
    if (footnotesNeedRefresh_) return;
    // With footnotes present, an edit can change a definition's text or the numbering, so a rescan
    // is asked for without looking further. With none, the caret decides, as both footnote
    // openings contain it.
    if (!blocks_.footnotes.isEmpty()) {
        footnotesNeedRefresh_ = true;
        return;
    }
    const Utf16Range paragraph = platform::paragraphRange(text, platform::clampedRange(edited, text));
    footnotesNeedRefresh_ = platform::substring(text, paragraph).find(u'^') != std::u16string_view::npos;
}

Utf16Range MarkdownDocumentStructure::apply(Utf16Range edited, int64_t delta, std::u16string_view text) {
    work_ = {};
    const int64_t textLength = unitCount(text);
    if (platform::saturatingAdd(length_, delta) != textLength || edited.end() > textLength || edited.location < 0 ||
        edited.length < 0) {
        reset(text);
        work_.scannedUTF16 = textLength;
        work_.copiedBlocks = static_cast<int64_t>(blocks_.code.size() + blocks_.comments.size());
        return {0, textLength};
    }
    // Runs before the early returns below, since even an edit that leaves the blocks alone can
    // move or change footnotes.
    noteFootnoteEdit(edited, delta, text);
    if (delta == 0) {
        if (const auto unchanged = unchangedContentRange(edited, text)) return *unchanged;
    }
    const auto oldCode = blocks_.code;
    const auto oldComments = blocks_.comments;
    // Text before the edit is unchanged, so this line start can be looked up in the old blocks as
    // it is. Inside an old block, the scan backs up to that block's start.
    const int64_t s0 = paragraphContaining(text, std::min(edited.location, textLength)).location;
    const int64_t start = blockStart(s0, oldCode, oldComments, true).value_or(s0);
    const auto kc = countStartingBefore(oldCode, start, work_.searchedBlocks);
    const auto km = countStartingBefore(oldComments, start, work_.searchedBlocks);
    const int64_t editEnd = edited.end();
    // The scan may stop at a line past the edit whose old position was not inside an old block:
    // nothing is open there in either text, and the rest reads alike. After inserting 3 units, new
    // line start 25 is looked up as 22. A block starting right there does not prevent the stop.
    auto scan = MarkdownDocumentParser::scanBlocks(text, start, [&](int64_t p) {
        return p > editEnd && !blockStart(p - delta, oldCode, oldComments, false).has_value();
    });
    const int64_t end = scan.end;
    work_.scannedUTF16 += end - start;
    // Old blocks from kc up to rc, and from km up to rm, are the ones the fresh blocks replace.
    const auto rc = countStartingBefore(oldCode, end - delta, work_.searchedBlocks);
    const auto rm = countStartingBefore(oldComments, end - delta, work_.searchedBlocks);
    const Utf16Range examined{start, std::max<int64_t>(0, end - start)};
    auto& freshCode = scan.blocks.code;
    auto& freshComments = scan.blocks.comments;
    // A same-length edit that yields equal blocks leaves the index as it is; length_ needs no
    // update either, as delta is zero.
    if (delta == 0 && sameBlocks(oldCode, kc, rc, freshCode, work_.comparedBlocks) &&
        sameBlocks(oldComments, km, rm, freshComments, work_.comparedBlocks)) {
        return examined;
    }
    work_.copiedBlocks = static_cast<int64_t>(kc + km + freshCode.size() + freshComments.size());
    std::vector<MarkdownCodeBlock> code(oldCode.begin(), oldCode.begin() + static_cast<std::ptrdiff_t>(kc));
    code.insert(code.end(), freshCode.begin(), freshCode.end());
    std::vector<MarkdownCommentBlock> comments(oldComments.begin(),
                                               oldComments.begin() + static_cast<std::ptrdiff_t>(km));
    comments.insert(comments.end(), freshComments.begin(), freshComments.end());
    // When the scan ran to the end of the text, the fresh blocks already cover everything from
    // start on, so no old tail is added.
    if (end < textLength) {
        for (auto i = rc; i < oldCode.size(); ++i, ++work_.copiedBlocks) code.push_back(oldCode[i].shifted(delta));
        for (auto i = rm; i < oldComments.size(); ++i, ++work_.copiedBlocks)
            comments.push_back(oldComments[i].shifted(delta));
    }
    blocks_.code = std::move(code);
    blocks_.comments = std::move(comments);
    length_ = textLength;
    return examined;
}

std::vector<Utf16Range> MarkdownDocumentStructure::refreshFootnotes(std::u16string_view text) {
    footnotesNeedRefresh_ = false;
    if (length_ != unitCount(text)) {
        reset(text);
        return {{0, unitCount(text)}};
    }
    // The old entries were moved along with each edit, so their locations compare directly with
    // the fresh ones. This has to happen before they are replaced.
    auto fresh = MarkdownFootnotes::scan(text, blocks_.code);
    const auto changed = fresh.changedLocations(blocks_.footnotes);
    blocks_.footnotes = std::move(fresh);
    std::vector<Utf16Range> paragraphs;
    for (const int64_t location : changed) {
        if (location >= unitCount(text)) continue;
        const Utf16Range paragraph = platform::paragraphRange(text, {location, 0});
        // Changed locations come in ascending order, so repeats of one paragraph are neighbours
        // and comparing with the last is enough.
        if (!paragraphs.empty() && paragraphs.back() == paragraph) continue;
        paragraphs.push_back(paragraph);
    }
    return paragraphs;
}

MarkdownBlocks MarkdownDocumentStructure::blocks(Utf16Range intersecting) const {
    return MarkdownBlocks{meeting(blocks_.code, intersecting), meeting(blocks_.comments, intersecting),
                          blocks_.footnotes};
}

std::vector<MarkdownCodeBlock> MarkdownDocumentStructure::codeBlocks(Utf16Range intersecting) const {
    return meeting(blocks_.code, intersecting);
}

}  // namespace tovu
