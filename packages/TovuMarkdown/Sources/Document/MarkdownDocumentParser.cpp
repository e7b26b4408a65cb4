/*
 * Turns Markdown text into a list of spans. parse first adds the front matter and the comment,
 * code and maths blocks, then a Walk goes down the text: it jumps over front matter and code,
 * takes a table as a whole, hands the joined lines of a plain paragraph to the inline scanner, and
 * treats other lines one at a time. The Walk remembers the last table run, quote block and
 * over-long paragraph, which pays off when lines are asked for from top to bottom. tables repeats
 * the walk for tables alone, and references calls parse on stretches with one shared block index.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuMarkdown/Document/MarkdownTableModel.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <set>

namespace tovu {
namespace {

using platform::CharacterClass;
using Case = MarkdownSpanKind::Case;

// Counted in lines: a paragraph of 32 lines is still scanned as one, one of 33 is scanned line by
// line.
constexpr std::size_t plainParagraphLimit = 32;

char16_t codeUnitAt(std::u16string_view text, int64_t index) { return text[static_cast<std::size_t>(index)]; }
int64_t unitLength(std::u16string_view text) { return static_cast<int64_t>(text.size()); }
bool isSpaceOrTabUnit(char16_t u) { return u == u' ' || u == u'\t'; }
Utf16Range paragraphAt(std::u16string_view text, int64_t position) {
    return platform::paragraphRange(text, {position, 0});
}

// The search needs the blocks in text order and without overlap. It finds the first block that
// ends after the position, which holds the position only if it also starts at or before it. With
// blocks 10 to 20 and 30 to 40 (ends excluded), position 20 finds the second block and gives null.
// The pointer is into the caller's vector.
const MarkdownCodeBlock* codeBlockContaining(int64_t position, const std::vector<MarkdownCodeBlock>& blocks) {
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), position,
                                     [](int64_t p, const MarkdownCodeBlock& block) { return p < block.range.end(); });
    if (it != blocks.end() && it->range.location <= position) return &*it;
    return nullptr;
}

// "^(#{1,6})[\t ]+": the whole match and the run's length.
std::optional<std::pair<int64_t, int>> headingMatch(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && line[k] == u'#') ++k;
    if (k == 0 || k > 6 || k >= line.size() || !isSpaceOrTabUnit(line[k])) return std::nullopt;
    // The level is taken before k moves on over the blanks: "## Title" gives level 2 and a match
    // of 3 units.
    const int level = static_cast<int>(k);
    while (k < line.size() && isSpaceOrTabUnit(line[k])) ++k;
    return std::pair{static_cast<int64_t>(k), level};
}

// "^[\t ]*(?:[-+*]|\d+\.)[\t ]+" with \d any decimal digit, as the regular expression reads it.
std::optional<int64_t> bulletMatch(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && isSpaceOrTabUnit(line[k])) ++k;
    if (k >= line.size()) return std::nullopt;
    if (line[k] == u'-' || line[k] == u'+' || line[k] == u'*') {
        ++k;
    } else {
        // Keeps the start of the number, so that a line with no digit at all is turned down below.
        const std::size_t digits = k;
        while (k < line.size()) {
            const char32_t scalar = platform::scalarAt(line, k);
            if (!u_isdigit(static_cast<UChar32>(scalar))) break;
            k += scalar > 0xFFFF ? 2 : 1;
        }
        if (k == digits || k >= line.size() || line[k] != u'.') return std::nullopt;
        ++k;
    }
    // The blank after the marker is required, which keeps "*bold*" and "-5" out. "  12. Item"
    // gives 6: two blanks, two digits, the point and one blank.
    if (k >= line.size() || !isSpaceOrTabUnit(line[k])) return std::nullopt;
    while (k < line.size() && isSpaceOrTabUnit(line[k])) ++k;
    return static_cast<int64_t>(k);
}

// "^[\t ]*>[\t ]?".
std::optional<int64_t> blockquoteMatch(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && isSpaceOrTabUnit(line[k])) ++k;
    if (k >= line.size() || line[k] != u'>') return std::nullopt;
    ++k;
    // One blank belongs to the marker; further ones stay in the content as its indentation.
    if (k < line.size() && isSpaceOrTabUnit(line[k])) ++k;
    return static_cast<int64_t>(k);
}

// The block spans of one line: a rule alone, or a heading, a list item and a quote or callout
// line. `calloutAt` answers the callout of the quote block holding a position.
template <typename CalloutAt>
std::vector<MarkdownSpan> lineSpans(std::u16string_view text, Utf16Range line, CalloutAt&& calloutAt) {
    std::vector<MarkdownSpan> spans;
    if (line.length <= 0) return spans;
    // A rule is tested first because "- - -" would also pass as a list item.
    if (const auto rule = MarkdownDocumentParser::horizontalRule(text, line)) {
        spans.push_back({MarkdownSpanKind::plain(Case::horizontalRule), line, {rule->end(), 0}, {*rule}, false});
        return spans;
    }
    const std::u16string_view units = platform::substring(text, line);
    const auto lineEnd = line.end();
    // The next three tests want different first marks ("#", a list marker, ">"), so a line passes
    // at most one of them; a heading or list inside a quote is not looked for here.
    if (const auto heading = headingMatch(units)) {
        const int64_t markerEnd = line.location + heading->first;
        spans.push_back({MarkdownSpanKind::heading(heading->second),
                         line,
                         platform::rangeFromBounds(markerEnd, lineEnd),
                         {platform::rangeFromBounds(line.location, markerEnd)},
                         false});
    }
    if (const auto bullet = bulletMatch(units)) {
        const int64_t markerEnd = line.location + *bullet;
        spans.push_back({MarkdownSpanKind::plain(Case::bullet),
                         line,
                         platform::rangeFromBounds(markerEnd, lineEnd),
                         {platform::rangeFromBounds(line.location, markerEnd)},
                         false});
    }
    if (const auto quote = blockquoteMatch(units)) {
        const int64_t markerEnd = line.location + *quote;
        const Utf16Range marker = platform::rangeFromBounds(line.location, markerEnd);
        const Utf16Range content = platform::rangeFromBounds(markerEnd, lineEnd);
        // The reference serves both kinds of caller: it binds to the optional kept in Walk without
        // a copy, and it keeps a returned temporary alive to the end of the if statement.
        if (const auto& callout = calloutAt(line.location)) {
            const bool opening = line.location == callout->declarationRange.location;
            const bool closing = lineEnd >= callout->range.end();
            // Each line of the callout carries the block's kind and title, with its own quote
            // marker first and the range of the declaring line second.
            spans.push_back({MarkdownSpanKind::callout(callout->kind, callout->title, opening, closing),
                             line,
                             content,
                             {marker, callout->declarationRange},
                             false});
        } else {
            spans.push_back({MarkdownSpanKind::plain(Case::blockquote), line, content, {marker}, false});
        }
    }
    return spans;
}

std::vector<MarkdownSpan> tableSpans(const MarkdownTable& table, std::u16string_view text, Utf16Range within) {
    std::vector<MarkdownSpan> spans;
    const auto model = MarkdownTableModel::model(table, text);
    std::size_t cursor = 0;
    for (const auto& row : model.rows) {
        std::vector<Utf16Range> pipes;
        // Rows and pipes both come in text order, so one cursor serves the whole table. Pipes of
        // rows outside the range must be consumed too, or the cursor would stay on them and later
        // rows would get none.
        while (cursor < table.pipeRanges.size() && row.line.contains(table.pipeRanges[cursor].location)) {
            pipes.push_back(table.pipeRanges[cursor++]);
        }
        if (row.line.intersection(within)) {
            spans.push_back({MarkdownSpanKind::tableRow(row.role), row.line, row.line, pipes, false});
        }
    }
    return spans;
}

// A line that could be the last line of a maths block: its trailing run of "$" (after line breaks
// and spaces) is at least two long with no other "$" before it.
bool couldCloseMath(std::u16string_view text, Utf16Range line) {
    return MarkdownDocumentParser::closesFence(text, line, MarkdownDocumentParser::Fence{u'$', 2, {}, {}});
}

// A line that opens a code or maths block, looks like a fence, or could close a maths block. A
// range parse knows only the blocks that meet its range, and a walk that leaves the range meets
// a block outside it first at such a line (its opening line below, its closing line above), so
// stopping there makes the walk see the same lines whatever blocks it was given.
bool mayBoundBlock(std::u16string_view text, Utf16Range line) {
    return MarkdownDocumentParser::looksLikeFence(text, line) ||
           MarkdownDocumentParser::fence(text, line).has_value() || couldCloseMath(text, line);
}

// What one parse keeps while it walks the text: the blocks it was given, the front matter, and
// the table run, quote block and over-long paragraph it met last, each reused for the later lines
// of the same run so that no run is walked once per line.
class Walk {
public:
    // The Walk holds a view and references, not copies, and its remembered ranges refer to this
    // text: text, blocks and front matter must outlive it and stay unchanged.
    Walk(std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks,
         const std::optional<MarkdownSpan>& frontMatter)
        : text(text), codeBlocks(codeBlocks), frontMatter(frontMatter) {}

    std::u16string_view text;
    const std::vector<MarkdownCodeBlock>& codeBlocks;
    const std::optional<MarkdownSpan>& frontMatter;

    // Where the front matter or the code or maths block holding the position ends: their lines
    // are never read for tables, headings or inline spans. None outside them.
    std::optional<int64_t> opaqueEnd(int64_t position) const {
        if (frontMatter && frontMatter->range.contains(position)) return frontMatter->range.end();
        if (const auto* block = codeBlockContaining(position, codeBlocks)) return block->range.end();
        return std::nullopt;
    }

    // The table holding the line at the position. Lines inside code and maths blocks, and lines
    // that could close a maths block, belong to no table: a table's rows end before a block.
    std::optional<MarkdownTable> table(int64_t position) {
        if (text.empty()) return std::nullopt;
        const int64_t clamped = std::clamp<int64_t>(position, 0, unitLength(text) - 1);
        if (!tableRun || !tableRun->range.contains(clamped)) {
            tableRun = MarkdownTableScanner::run(clamped, text, [this](Utf16Range line) {
                return !MarkdownDocumentParser::isInCode(line.location, codeBlocks) && !couldCloseMath(text, line);
            });
        }
        return tableRun->tableAt(clamped);
    }

    // The reference points into the remembered quote block and lasts until a call for a position
    // outside that block replaces it.
    const std::optional<MarkdownCallout>& callout(int64_t position) {
        if (!quote || !quote->range.contains(position)) {
            quote = MarkdownCalloutScanner::quoteBlock(position, text);
            // Gives the function something to refer to where there is no quote. The empty range
            // holds no position, so the next call scans again.
            if (!quote) quote = MarkdownCalloutScanner::QuoteBlock{{position, 0}, std::nullopt};
        }
        return quote->callout;
    }

    std::vector<MarkdownSpan> blockSpans(Utf16Range line) {
        // The written return type matters: without it the lambda would copy the whole callout for
        // each quote line.
        return lineSpans(text, line, [this](int64_t position) -> const std::optional<MarkdownCallout>& {
            return callout(position);
        });
    }
    bool isPlainLine(Utf16Range line);
    std::optional<std::vector<Utf16Range>> plainParagraphLines(Utf16Range line, bool knownPlain);

private:
    std::optional<MarkdownTableScanner::Run> tableRun;
    std::optional<MarkdownCalloutScanner::QuoteBlock> quote;
    // A run of plain lines known to be longer than a paragraph scan takes: every line in it is
    // scanned on its own.
    Utf16Range longParagraph{0, 0};
};

// The table test, which may scan a whole run, comes after the cheaper ones. blockSpans is still
// needed after startsBlock: "___" starts no block there, yet it gives a rule span.
bool Walk::isPlainLine(Utf16Range line) {
    if (line.length <= 0 || MarkdownDocumentParser::isBlank(text, line)) return false;
    if (MarkdownDocumentParser::startsBlock(text, line)) return false;
    if (frontMatter && frontMatter->range.contains(line.location)) return false;
    if (MarkdownDocumentParser::isInCode(line.location, codeBlocks)) return false;
    if (mayBoundBlock(text, line)) return false;
    if (table(line.location)) return false;
    return blockSpans(line).empty();
}

// Returns the lines of the paragraph around the line in text order, or none when the line is not
// plain or the paragraph is over the limit. knownPlain is taken at the caller's word and saves a
// second round of the tests.
std::optional<std::vector<Utf16Range>> Walk::plainParagraphLines(Utf16Range line, bool knownPlain) {
    if (!knownPlain && !isPlainLine(line)) return std::nullopt;
    if (longParagraph.contains(line.location)) return std::nullopt;
    std::vector<Utf16Range> above, below;
    std::size_t count = 1;
    Utf16Range first = line;
    // Looks above as well, because a range parse can begin in the middle of a paragraph.
    while (first.location != 0 && count <= plainParagraphLimit) {
        const Utf16Range previous = paragraphAt(text, first.location - 1);
        if (!isPlainLine(previous)) break;
        above.push_back(previous);
        first = previous;
        ++count;
    }
    Utf16Range last = line;
    bool ended = false;
    while (last.end() < unitLength(text) && count <= plainParagraphLimit) {
        const Utf16Range next = paragraphAt(text, last.end());
        if (!isPlainLine(next)) {
            ended = true;
            break;
        }
        below.push_back(next);
        last = next;
        ++count;
    }
    if (count > plainParagraphLimit) {
        // Every later line of this run would find it too long again: find its end once.
        while (!ended && last.end() < unitLength(text)) {
            const Utf16Range next = paragraphAt(text, last.end());
            if (!isPlainLine(next)) break;
            last = next;
        }
        longParagraph = platform::rangeFromBounds(line.location, last.end());
        return std::nullopt;
    }
    std::vector<Utf16Range> lines(above.rbegin(), above.rend());
    lines.push_back(line);
    lines.insert(lines.end(), below.begin(), below.end());
    return lines;
}

std::string lowerKey(const std::string& text) { return platform::lowercased(text); }

bool isWebURL(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = lowerKey(text.substr(0, colon));
    return (scheme == "http" || scheme == "https") && MarkdownLinkDestination::hasScheme(text);
}

}  // namespace

bool MarkdownDocumentParser::isBlank(std::u16string_view text, Utf16Range range) {
    for (int64_t k = range.location; k < range.end(); ++k) {
        const char16_t u = codeUnitAt(text, k);
        if (u != u'\t' && u != u'\n' && u != u'\r' && u != u' ') return false;
    }
    return true;
}

bool MarkdownDocumentParser::looksLikeFence(std::u16string_view text, Utf16Range range) {
    // Up to three leading spaces are skipped; with four, the fourth space becomes part of the
    // compared units and no fence matches.
    int64_t k = range.location;
    while (k < range.end() && k - range.location < 3 && codeUnitAt(text, k) == u' ') ++k;
    // Three units must be left on the line, or substr would read into the next line.
    if (range.end() - k < 3) return false;
    const std::u16string_view rest = text.substr(static_cast<std::size_t>(k), 3);
    return rest == u"```" || rest == u"~~~" || rest.starts_with(u"$$");
}

// A quick look at the start of the line, without building spans. It takes headings, list items and
// quotes, but no rules: "---" gives false here and is left to horizontalRule.
bool MarkdownDocumentParser::startsBlock(std::u16string_view text, Utf16Range line) {
    const std::u16string_view units = platform::substring(text, line);
    if (units.empty()) return false;
    if (units.front() == u'#') {
        std::size_t k = 0;
        while (k < units.size() && units[k] == u'#') ++k;
        return k < units.size() && k <= 6 && isSpaceOrTabUnit(units[k]);
    }
    std::size_t k = 0;
    while (k < units.size() && isSpaceOrTabUnit(units[k])) ++k;
    if (k >= units.size()) return false;
    const char16_t first = units[k];
    if (first == u'*' || first == u'+' || first == u'-') return k + 1 < units.size() && isSpaceOrTabUnit(units[k + 1]);
    if (first >= u'0' && first <= u'9') {
        while (k < units.size() && units[k] >= u'0' && units[k] <= u'9') ++k;
        return k + 1 < units.size() && units[k] == u'.' && isSpaceOrTabUnit(units[k + 1]);
    }
    return first == u'>';
}

bool MarkdownDocumentParser::isInCode(int64_t position, const std::vector<MarkdownCodeBlock>& codeBlocks) {
    return codeBlockContaining(position, codeBlocks) != nullptr;
}

// The result runs from the line's start through the last mark, without trailing blanks or the line
// break: " - - -" with two spaces after it has marks at 1, 3 and 5 and gives {0, 6}. The marks
// must all be the same one, so "-*-" is no rule.
std::optional<Utf16Range> MarkdownDocumentParser::horizontalRule(std::u16string_view text, Utf16Range line) {
    int64_t k = line.location;
    const int64_t end = line.end();
    while (k < end && k - line.location < 3 && codeUnitAt(text, k) == u' ') ++k;
    if (k >= end) return std::nullopt;
    const char16_t rule = codeUnitAt(text, k);
    if (rule != u'*' && rule != u'-' && rule != u'_') return std::nullopt;
    int count = 0;
    int64_t last = k;
    for (; k < end; ++k) {
        const char16_t u = codeUnitAt(text, k);
        if (u == rule) {
            ++count;
            last = k;
        } else if (u == u'\n' || u == u'\r') {
            break;
        } else if (!isSpaceOrTabUnit(u)) {
            return std::nullopt;
        }
    }
    if (count < 3) return std::nullopt;
    return platform::rangeFromBounds(line.location, last + 1);
}

// Works without a Walk, so the quote block is walked anew for each quote line; parse goes through
// Walk::blockSpans, which remembers it.
std::vector<MarkdownSpan> MarkdownDocumentParser::blockSpans(std::u16string_view text, Utf16Range line) {
    return lineSpans(text, line, [&](int64_t position) { return MarkdownCalloutScanner::callout(position, text); });
}

std::optional<std::vector<Utf16Range>> MarkdownDocumentParser::plainParagraph(
    Utf16Range line, std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks,
    const std::optional<MarkdownSpan>& frontMatter, bool knownPlain) {
    return Walk(text, codeBlocks, frontMatter).plainParagraphLines(line, knownPlain);
}

// Spans come back for the part of the range that lies in the text, or for the whole text without a
// range. Given blocks must be the index of this same text, since their ranges are applied to it as
// they are.
std::vector<MarkdownSpan> MarkdownDocumentParser::parse(std::u16string_view text, std::optional<Utf16Range> range,
                                                        const MarkdownBlocks* givenBlocks) {
    std::vector<MarkdownSpan> spans;
    const Utf16Range whole = platform::wholeRange(text);
    const auto bounded = range ? range->intersection(whole) : std::optional<Utf16Range>(whole);
    if (!bounded || bounded->length <= 0) return spans;
    const Utf16Range r = *bounded;
    spans.reserve(MarkdownInlineScanner::likelySpanCount(platform::substring(text, r)));

    MarkdownBlocks scanned;
    if (!givenBlocks) {
        scanned = blocks(text);
        givenBlocks = &scanned;
    }
    const auto& codeBlocks = givenBlocks->code;
    // Looked up in the whole text, since the range may begin inside the front matter.
    const auto front = frontMatter(text);
    if (front && front->range.meets(r)) spans.push_back(*front);
    // Blocks that meet the range are reported in full, even where they reach past it. Comment
    // blocks get their span here but do not stop the walk below: opaqueEnd knows front matter,
    // code and maths only.
    for (const auto& block : givenBlocks->comments) {
        if (!block.range.meets(r)) continue;
        std::vector<Utf16Range> markers{block.openingMarker};
        if (block.closingMarker) markers.push_back(*block.closingMarker);
        spans.push_back({MarkdownSpanKind::plain(Case::comment), block.range, block.contentRange, markers, false});
    }
    for (const auto& block : codeBlocks) {
        if (!block.range.meets(r)) continue;
        // The opening marker comes first and the closing one second, an order mathBlockTeX depends
        // on; a block without a closing fence has one marker.
        std::vector<Utf16Range> markers{block.openingFence};
        if (block.closingFence) markers.push_back(*block.closingFence);
        MarkdownSpanKind kind = MarkdownSpanKind::codeBlock(block.language);
        if (block.isMath) {
            kind = MarkdownSpanKind::plain(Case::mathBlock);
        } else if (block.language) {
            const std::string language = platform::lowercased(*block.language);
            if (language == "richlink" || language == "cardlink") {
                // When the card does not parse, the block keeps its code block kind.
                if (auto card =
                        MarkdownRichLink::parse(platform::toUTF8(platform::substring(text, block.contentRange)))) {
                    kind = MarkdownSpanKind::richLink(std::move(*card));
                }
            }
        }
        spans.push_back({std::move(kind), block.range, block.contentRange, markers, false});
    }

    Walk walk(text, codeBlocks, front);
    int64_t v = r.location;
    while (v < r.end()) {
        const Utf16Range p = paragraphAt(text, v);
        if (const auto end = walk.opaqueEnd(p.location)) {
            // v + 1 is a floor that keeps the loop moving forward.
            v = std::max(*end, v + 1);
            continue;
        }
        // The table may begin above the range and end below it; tableSpans drops the rows outside,
        // and the walk goes on after the table's end.
        if (const auto table = walk.table(p.location)) {
            auto rows = tableSpans(*table, text, r);
            std::vector<Utf16Range> scanRows;
            for (const auto& row : rows) {
                if (row.kind.as<MarkdownSpanKind::TableRow>()->role != MarkdownTableRole::delimiter)
                    scanRows.push_back(row.range);
            }
            for (auto& row : rows) spans.push_back(std::move(row));
            for (const auto row : scanRows) {
                MarkdownInlineScanner::appendSpans(text, row, spans);
            }
            v = std::max(table->range.end(), v + 1);
            continue;
        }
        // A line cut by the range is scanned only within it. l then differs from p, so a cut line
        // does not start a paragraph scan.
        const Utf16Range l = p.intersection(r).value_or(Utf16Range{v, 0});
        auto block = walk.blockSpans(l);
        // Together with the front matter, code and table tests above, these cover the tests of
        // isPlainLine, which is why plainParagraphLines is told that the line is plain.
        if (l == p && block.empty() && !isBlank(text, p) && !mayBoundBlock(text, p)) {
            const auto lines = walk.plainParagraphLines(p, true);
            if (lines && lines->size() >= 2) {
                // A paragraph can reach past the range on either side, so the spans appended from
                // here on are filtered by it; earlier ones stay untouched.
                const auto first = static_cast<std::ptrdiff_t>(spans.size());
                MarkdownInlineScanner::appendParagraphSpans(text, *lines, spans);
                spans.erase(std::remove_if(spans.begin() + first, spans.end(),
                                           [&](const MarkdownSpan& span) { return !span.range.intersection(r); }),
                            spans.end());
                const int64_t next = lines->back().end();
                if (next <= v) break;
                v = next;
                continue;
            }
        }
        const bool rule = !block.empty() && block.front().kind.kind == Case::horizontalRule;
        for (auto& span : block) spans.push_back(std::move(span));
        if (!rule) {
            MarkdownInlineScanner::appendSpans(text, l, spans);
        }
        if (l.end() <= v) break;
        v = l.end();
    }
    // Front matter and blocks were appended before the lines around them, so the spans are not yet
    // in text order here.
    sortSpans(spans);
    return spans;
}

// Walks the whole text as parse does, so a table inside code or front matter is not found. Each of
// the three branches moves v on by at least one.
std::vector<MarkdownTable> MarkdownDocumentParser::tables(std::u16string_view text, const MarkdownBlocks* givenBlocks) {
    std::vector<MarkdownTable> found;
    if (text.empty()) return found;
    MarkdownBlocks scanned;
    if (!givenBlocks) {
        scanned = blocks(text);
        givenBlocks = &scanned;
    }
    const auto front = frontMatter(text);
    Walk walk(text, givenBlocks->code, front);
    for (int64_t v = 0; v < unitLength(text);) {
        const Utf16Range p = paragraphAt(text, v);
        if (const auto end = walk.opaqueEnd(p.location)) {
            v = std::max(*end, v + 1);
        } else if (auto table = walk.table(p.location)) {
            // Reads the end before the table is moved from.
            v = std::max(table->range.end(), v + 1);
            found.push_back(std::move(*table));
        } else {
            v = std::max(p.end(), v + 1);
        }
    }
    return found;
}

// Expects a span as parse builds it for a maths block. If the opening marker covers "$$ a", the
// content "b" and the closing marker "c $$", the result is "a", "b" and "c" on three lines. A span
// without markers gives an empty string.
std::string MarkdownDocumentParser::mathBlockTeX(const MarkdownSpan& span, std::u16string_view text) {
    if (span.markerRanges.empty()) return {};
    std::vector<std::u16string> pieces;
    {
        const std::u16string_view opening = platform::substring(text, span.markerRanges[0]);
        std::size_t k = 0;
        while (k < opening.size() && opening[k] == u' ') ++k;
        while (k < opening.size() && opening[k] == u'$') ++k;
        const auto rest = platform::trimming(opening.substr(k), CharacterClass::whitespaceAndNewlines);
        if (!rest.empty()) pieces.emplace_back(rest);
    }
    if (span.contentRange.length > 0) {
        // Only line breaks are taken off the content; its indentation stays.
        std::u16string_view inner = platform::substring(text, span.contentRange);
        while (!inner.empty() && platform::isMember(inner.front(), CharacterClass::newlines)) inner.remove_prefix(1);
        while (!inner.empty() && platform::isMember(inner.back(), CharacterClass::newlines)) inner.remove_suffix(1);
        pieces.emplace_back(inner);
    }
    if (span.markerRanges.size() > 1) {
        std::u16string_view closing = platform::substring(text, span.markerRanges[1]);
        // Line breaks and spaces go first, since the "$" run is at the back only once they are
        // gone.
        while (!closing.empty() && (closing.back() == u'\n' || closing.back() == u'\r' || closing.back() == u' '))
            closing.remove_suffix(1);
        while (!closing.empty() && closing.back() == u'$') closing.remove_suffix(1);
        const auto rest = platform::trimming(closing, CharacterClass::whitespace);
        if (!rest.empty()) pieces.emplace_back(rest);
    }
    std::u16string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += u'\n';
        joined += pieces[i];
    }
    return platform::toUTF8(joined);
}

MarkdownNoteReferences MarkdownDocumentParser::references(std::u16string_view text) {
    MarkdownNoteReferences references;
    std::set<std::string> seenLinks, seenTags, seenEmbeds;
    const auto add = [](std::vector<std::string>& list, std::set<std::string>& seen, const std::string& value) {
        // Compared in lower case, kept as first written: "Note" and then "note" leave one entry,
        // "Note".
        if (seen.insert(platform::lowercased(value)).second) list.push_back(value);
    };
    // A stretch of whole lines at a time: a long note's spans, held at once, take ten times its
    // text for the few links and tags among them. No span looked for here runs past its line, and
    // the blocks (code, maths, comments) are found once for the whole text, so the stretches give
    // what the whole would, in the same order.
    constexpr std::size_t stretch = std::size_t{1} << 16;
    const MarkdownBlocks found = blocks(text);
    for (std::size_t at = 0; at < text.size();) {
        // The search starts at the stretch's last unit, so a line feed there ends it at exactly
        // 65536 units; otherwise the stretch grows to the end of its line. The text is not empty
        // inside the loop, so the subtraction cannot go below zero.
        const std::size_t lineEnd = text.find(u'\n', std::min(text.size(), at + stretch) - 1);
        const std::size_t end = lineEnd == std::u16string_view::npos ? text.size() : lineEnd + 1;
        for (const auto& span :
             parse(text, Utf16Range{static_cast<int64_t>(at), static_cast<int64_t>(end - at)}, &found)) {
            if (const auto* link = span.kind.as<MarkdownSpanKind::Link>(); link && span.kind.kind == Case::link) {
                const auto note = MarkdownLinkDestination::noteLink(link->destination);
                if (note && !note->starts_with('#')) add(references.links, seenLinks, *note);
            } else if (const auto* image = span.kind.as<MarkdownSpanKind::Image>()) {
                add(references.embeds, seenEmbeds, image->source);
                // An embedded note counts as a link as well as an embed, unless its source is a
                // web address.
                if (MarkdownEmbedKinds::of(image->source) == MarkdownEmbedKind::note && !isWebURL(image->source)) {
                    add(references.links, seenLinks, image->source);
                }
            } else if (const auto* wikilink = span.kind.as<MarkdownSpanKind::Wikilink>()) {
                // Shares seenLinks with the link and embed branches, so a note linked in several
                // ways is listed once.
                add(references.links, seenLinks, wikilink->target);
            } else if (const auto* tag = span.kind.as<MarkdownSpanKind::Tag>()) {
                add(references.tags, seenTags, tag->name);
            }
        }
        at = end;
    }
    return references;
}

}  // namespace tovu
