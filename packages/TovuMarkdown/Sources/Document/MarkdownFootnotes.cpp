/*
 * Finds the footnotes of a text, numbers them and carries their entries across edits. The scan
 * narrows step by step: lines holding a footnote opening, those outside front matter and code,
 * their inline spans, then definition texts and numbers. Entries stay sorted by location, which
 * the lookup, the shift and the comparison rely on. Between scans, shift moves the entries with an
 * edit, so that changedLocations can compare a fresh scan with them.
 */
#include "TovuMarkdown/Document/MarkdownFootnotes.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <map>
#include <set>

namespace tovu {
namespace {

using platform::CharacterClass;
using Case = MarkdownSpanKind::Case;

constexpr std::size_t definitionLimit = 1000;

Utf16Range paragraphRangeAt(std::u16string_view text, int64_t position) {
    return platform::paragraphRange(text, {position, 0});
}

std::u16string_view trimmed(std::u16string_view text) {
    return platform::trimming(text, CharacterClass::whitespaceAndNewlines);
}

// Block ends are exclusive: a block covering 10 to 15 holds position 10 but not 15. The blocks
// have to be sorted, since only the first one ending past the position is looked at.
bool insideCode(int64_t position, const std::vector<MarkdownCodeBlock>& blocks) {
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), position,
                                     [](int64_t p, const MarkdownCodeBlock& block) { return p < block.range.end(); });
    return it != blocks.end() && it->range.location <= position;
}

// The text of one definition: its own line and the indented paragraphs after it, a blank between
// two of them kept as one empty line; cut at 1000 units on a character boundary.
std::string definitionText(const MarkdownSpan& span, std::u16string_view text) {
    std::vector<std::u16string> parts{std::u16string(trimmed(platform::substring(text, span.contentRange)))};
    std::size_t joined = parts.front().size();
    int64_t position = paragraphRangeAt(text, span.range.location).end();
    bool sawBlank = false;
    while (position < static_cast<int64_t>(text.size())) {
        // The count leaves out the line feeds between parts, so it only stops the gathering early;
        // the exact cut is made on the joined text. Parts of 600 and 500 units end the loop and
        // give 1101 units to cut.
        if (joined >= definitionLimit) break;
        const Utf16Range paragraph = paragraphRangeAt(text, position);
        const std::u16string_view content = platform::substring(text, paragraph);
        position = std::max(paragraph.end(), position + 1);
        if (trimmed(content).empty()) {
            sawBlank = true;
            continue;
        }
        if (!content.starts_with(u"  ") && !content.starts_with(u"\t")) break;
        // The empty part is added only once a further indented paragraph is found, so blanks after
        // the definition's last paragraph leave nothing behind and several in a row count as one.
        if (sawBlank) parts.emplace_back();
        sawBlank = false;
        parts.emplace_back(trimmed(content));
        joined += parts.back().size();
    }
    std::u16string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += u'\n';
        result += parts[i];
    }
    if (result.size() > definitionLimit) {
        const std::u16string_view kept = platform::graphemePrefix(std::u16string_view(result), definitionLimit);
        return platform::toUTF8(kept) + "\u2026";
    }
    return platform::toUTF8(result);
}

}  // namespace

MarkdownFootnotes MarkdownFootnotes::scan(std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks) {
    int ignored = 0;
    return scan(text, codeBlocks, ignored);
}

MarkdownFootnotes MarkdownFootnotes::scan(std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks,
                                          int& scannedLines) {
    MarkdownFootnotes result;
    if (text.size() < 2) return result;
    // An ordered set, so a line holding both openings is scanned once and lines come in text
    // order.
    std::set<int64_t> starts;
    for (const std::u16string_view marker : {std::u16string_view(u"[^"), std::u16string_view(u"^[")}) {
        std::size_t from = 0;
        while (true) {
            const auto hit = text.find(marker, from);
            if (hit == std::u16string_view::npos) break;
            const Utf16Range paragraph = paragraphRangeAt(text, static_cast<int64_t>(hit));
            starts.insert(paragraph.location);
            // One hit is enough to have the whole line scanned, so the search goes on at the next
            // line.
            from = static_cast<std::size_t>(std::max<int64_t>(paragraph.end(), static_cast<int64_t>(hit) + 1));
        }
    }
    if (starts.empty()) return result;
    const auto frontMatter = MarkdownDocumentParser::frontMatter(text);
    std::vector<MarkdownSpan> spans;
    for (const int64_t start : starts) {
        if (frontMatter && frontMatter->range.contains(start)) continue;
        if (insideCode(start, codeBlocks)) continue;
        const Utf16Range paragraph = paragraphRangeAt(text, start);
        ++scannedLines;
        for (auto& span : MarkdownInlineScanner::spans(text, paragraph)) {
            const auto kind = span.kind.kind;
            if (kind == Case::footnoteReference || kind == Case::footnoteDefinition || kind == Case::inlineFootnote) {
                spans.push_back(std::move(span));
            }
        }
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const MarkdownSpan& a, const MarkdownSpan& b) { return a.range.location < b.range.location; });

    std::map<std::string, std::string> definitionTexts;
    for (const auto& span : spans) {
        if (span.kind.kind != Case::footnoteDefinition) continue;
        const auto& label = span.kind.as<MarkdownSpanKind::FootnoteLabel>()->label;
        // The first definition of a label wins; later ones with the same label do not replace its
        // text.
        if (!definitionTexts.contains(label)) definitionTexts.emplace(label, definitionText(span, text));
    }
    // References and inline notes share one counter in text order, and a label keeps its first
    // number. With a and b defined, a reference to b, an inline note, a reference to a and another
    // to b get 1, 2, 3 and 1.
    int counter = 1;
    std::map<std::string, int> numbers;
    for (const auto& span : spans) {
        if (span.kind.kind == Case::inlineFootnote) {
            result.entries.push_back({span.range.location, Kind::inlineNote(), counter++,
                                      platform::toUTF8(platform::substring(text, span.contentRange))});
        } else if (span.kind.kind == Case::footnoteReference) {
            const auto& label = span.kind.as<MarkdownSpanKind::FootnoteLabel>()->label;
            const auto definition = definitionTexts.find(label);
            // A reference without a definition gets no entry and uses up no number.
            if (definition == definitionTexts.end()) continue;
            auto [number, inserted] = numbers.try_emplace(label, counter);
            if (inserted) ++counter;
            result.entries.push_back({span.range.location, Kind::reference(label), number->second, definition->second});
        }
    }
    // A separate pass, because a definition may stand before the reference that gives its label a
    // number. Definitions without a reference get no entry.
    for (const auto& span : spans) {
        if (span.kind.kind != Case::footnoteDefinition) continue;
        const auto& label = span.kind.as<MarkdownSpanKind::FootnoteLabel>()->label;
        if (const auto number = numbers.find(label); number != numbers.end()) {
            result.entries.push_back({span.range.location, Kind::definition(label), number->second, std::nullopt});
        }
    }
    std::stable_sort(result.entries.begin(), result.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.location < b.location; });
    return result;
}

std::optional<MarkdownFootnotes::Entry> MarkdownFootnotes::entry(int64_t location, const Kind& kind) const {
    const auto it = std::lower_bound(entries.begin(), entries.end(), location,
                                     [](const Entry& entry, int64_t l) { return entry.location < l; });
    if (it == entries.end() || it->location != location || !(it->kind == kind)) return std::nullopt;
    return *it;
}

// Expects the replaced range in old offsets. Replacing 4 units at 10 by 1 gives a delta of -3: an
// entry at 8 stays, one at 12 is dropped and one at 20 moves to 17. A pure insertion drops none.
void MarkdownFootnotes::shift(Utf16Range replaced, int64_t delta) {
    if (entries.empty() || replaced.location == Utf16Range::notFound) return;
    auto first = std::lower_bound(entries.begin(), entries.end(), replaced.location,
                                  [](const Entry& entry, int64_t l) { return entry.location < l; });
    auto last = first;
    while (last != entries.end() && last->location < replaced.end()) ++last;
    first = entries.erase(first, last);
    if (delta == 0) return;
    for (auto it = first; it != entries.end(); ++it) it->location = platform::saturatingAdd(it->location, delta);
}

// Merges two sorted lists: a location found in only one counts as changed, as does a shared one
// whose kind, number or text differs. A new footnote at 5 before one at 20 gives both locations,
// since the later number goes from 1 to 2.
std::vector<int64_t> MarkdownFootnotes::changedLocations(const MarkdownFootnotes& old) const {
    std::vector<int64_t> changed;
    std::size_t i = 0, j = 0;
    while (i < entries.size() || j < old.entries.size()) {
        if (j >= old.entries.size() || (i < entries.size() && entries[i].location < old.entries[j].location)) {
            changed.push_back(entries[i++].location);
        } else if (i >= entries.size() || old.entries[j].location < entries[i].location) {
            changed.push_back(old.entries[j++].location);
        } else {
            const auto& a = entries[i];
            const auto& b = old.entries[j];
            if (!(a.kind == b.kind && a.number == b.number && a.text == b.text)) changed.push_back(a.location);
            ++i;
            ++j;
        }
    }
    return changed;
}

}  // namespace tovu
