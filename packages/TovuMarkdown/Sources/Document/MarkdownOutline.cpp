/*
 * Lists the headings of a note, resolves links to them and moves whole sections. outline() parses
 * the text and drops headings that start inside comments; MarkdownHeading::target() and
 * MarkdownOutlineSections work on such a list and take its order as document order. Sections are
 * not stored but derived from heading levels. The ranges are UTF-16 positions, so move() needs the
 * headings together with the text they were read from.
 */
#include "TovuMarkdown/Document/MarkdownOutline.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <functional>

namespace tovu {
namespace {

using platform::CharacterClass;
using platform::Utf16Range;
using Case = MarkdownSpanKind::Case;

int64_t unitCount(std::u16string_view text) { return static_cast<int64_t>(text.size()); }

bool isWhiteSpace(char32_t scalar) {
    return platform::isMember(scalar, CharacterClass::whitespaceAndNewlines) ||
           platform::isMember(scalar, CharacterClass::whiteSpaceProperty);
}

}  // namespace

// Both sides of a link comparison pass through this, so case, link punctuation and the amount of
// white space do not matter: "Plan: A  #1" becomes "plan a 1".
std::string MarkdownHeading::linkForm(std::string_view text) {
    std::u16string units = platform::lowercased(platform::toUTF16(text));
    for (auto& unit : units) {
        if (unit == u':' || unit == u'#' || unit == u'|' || unit == u'^' || unit == u'[' || unit == u']' ||
            unit == u'%')
            unit = u' ';
    }
    std::u16string joined, word;
    // Runs one step past the last unit to flush the final word; the size test comes first, so that
    // step reads nothing.
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i == units.size() || isWhiteSpace(units[i])) {
            if (!word.empty()) {
                if (!joined.empty()) joined += u' ';
                joined += word;
                word.clear();
            }
        } else {
            word += units[i];
        }
    }
    return platform::toUTF8(joined);
}

std::optional<MarkdownHeading> MarkdownHeading::target(std::string_view reference,
                                                       const std::vector<MarkdownHeading>& headings) {
    std::vector<std::string> path;
    std::size_t start = 0;
    while (start <= reference.size()) {
        auto end = reference.find('#', start);
        if (end == std::string_view::npos) end = reference.size();
        // Empty pieces are skipped, so "#A##B" gives the same path as "A#B".
        if (end > start) {
            auto form = linkForm(reference.substr(start, end - start));
            if (!form.empty()) path.push_back(std::move(form));
        }
        start = end + 1;
    }
    if (path.empty()) return std::nullopt;
    std::vector<std::string> forms;
    for (const auto& heading : headings) forms.push_back(linkForm(heading.text));
    // Searches headings from "from" up to "until" for one path piece, then looks for the next
    // piece inside that heading's section. A dead end goes on to the next candidate: with A, C, A,
    // B at levels 1, 2, 1, 3, "A#B" fails under the first A and finds B under the second. Levels
    // may be skipped on the way down.
    std::function<std::optional<MarkdownHeading>(std::size_t, std::size_t, int, std::size_t)> find =
        [&](std::size_t depth, std::size_t from, int below, std::size_t until) -> std::optional<MarkdownHeading> {
        for (std::size_t i = from; i < until; ++i) {
            if (headings[i].level <= below || forms[i] != path[depth]) continue;
            if (depth + 1 == path.size()) return headings[i];
            std::size_t j = i + 1;
            while (j < until && headings[j].level > headings[i].level) ++j;
            if (auto found = find(depth + 1, i + 1, headings[i].level, j)) return found;
        }
        return std::nullopt;
    };
    return find(0, 0, 0, headings.size());
}

// Members initialise in the order the class declares them, so heading must come before title and
// title before plainTitle. The parameter has been moved from, hence this->heading.
MarkdownOutlineItem::MarkdownOutlineItem(MarkdownHeading heading)
    : heading(std::move(heading)),
      title(MarkdownInlineText::attributed(this->heading.text).withoutLinks()),
      plainTitle(title.plain()) {}

// Gives whole lines, from the one that opens a comment to the end of the line that closes it, or
// to the end of the text when nothing does. A line that starts inside code opens none.
std::vector<Utf16Range> MarkdownOutline::htmlCommentBlocks(std::u16string_view text,
                                                           const std::vector<Utf16Range>& codeRanges) {
    std::vector<Utf16Range> blocks;
    if (text.find(u"<!--") == std::u16string_view::npos) return blocks;
    const auto inCode = [&](int64_t position) {
        return std::any_of(codeRanges.begin(), codeRanges.end(),
                           [&](Utf16Range range) { return range.contains(position); });
    };
    int64_t position = 0;
    while (position < unitCount(text)) {
        const Utf16Range line = platform::lineRange(text, {position, 0});
        // At least one unit ahead, so the loop always ends.
        int64_t next = std::max(line.end(), position + 1);
        if (!inCode(line.location)) {
            // Up to three spaces may stand before the opening; with a fourth, k stops on a space
            // and the line does not match.
            int64_t k = line.location;
            while (k < line.end() && k - line.location < 3 && text[static_cast<std::size_t>(k)] == u' ') ++k;
            if (line.end() - k >= 4 && text.substr(static_cast<std::size_t>(k), 4) == u"<!--") {
                // The search starts behind the opening, so its own dashes cannot serve as the
                // close.
                const auto close = text.find(u"-->", static_cast<std::size_t>(k + 4));
                const int64_t end = close == std::u16string_view::npos
                                        ? unitCount(text)
                                        : platform::lineRange(text, {static_cast<int64_t>(close), 0}).end();
                blocks.push_back(platform::rangeFromBounds(line.location, end));
                // Resuming after the block keeps an opening inside it from starting another.
                next = std::max(end, position + 1);
            }
        }
        position = next;
    }
    return blocks;
}

std::vector<MarkdownHeading> MarkdownOutline::outline(std::u16string_view text) {
    const auto spans = MarkdownDocumentParser::parse(text);
    std::vector<Utf16Range> excluded, code;
    for (const auto& span : spans) {
        if (span.kind.kind == Case::comment) excluded.push_back(span.range);
        if (span.kind.kind == Case::codeBlock) code.push_back(span.range);
    }
    const auto comments = htmlCommentBlocks(text, code);
    if (!comments.empty()) {
        excluded.insert(excluded.end(), comments.begin(), comments.end());
        std::stable_sort(excluded.begin(), excluded.end(),
                         [](Utf16Range a, Utf16Range b) { return a.location < b.location; });
    }
    std::vector<MarkdownHeading> headings;
    for (const auto& span : spans) {
        const auto* heading = span.kind.as<MarkdownSpanKind::Heading>();
        if (!heading) continue;
        const int64_t start = span.range.location;
        // Only the heading's start is tested against the excluded ranges.
        if (std::any_of(excluded.begin(), excluded.end(), [&](Utf16Range range) { return range.contains(start); }))
            continue;
        const auto title =
            platform::trimming(platform::substring(text, span.contentRange), CharacterClass::whitespaceAndNewlines);
        if (title.empty()) continue;
        headings.push_back({heading->level, platform::toUTF8(title), span.range});
    }
    return headings;
}

std::vector<MarkdownOutlineItem> MarkdownOutline::outlineItems(std::u16string_view text) {
    std::vector<MarkdownOutlineItem> items;
    for (auto& heading : outline(text)) items.emplace_back(std::move(heading));
    return items;
}

// Index of the first later heading at the same or a higher rank, or the list's size. For levels 1,
// 2, 3, 2 the section at 1 ends at 3 and the one at 0 ends at 4.
std::size_t MarkdownOutlineSections::end(std::size_t index, const std::vector<MarkdownHeading>& headings) {
    if (index + 1 >= headings.size()) return headings.size();
    for (std::size_t i = index + 1; i < headings.size(); ++i) {
        if (headings[i].level <= headings[index].level) return i;
    }
    return headings.size();
}

// Moves a section before the target heading, or to the end of the text without one, as a single
// edit that swaps two neighbouring stretches. No edit is given when nothing would change.
std::optional<MarkdownEdit> MarkdownOutlineSections::move(
    std::size_t section, std::optional<std::size_t> target, const std::vector<MarkdownHeading>& headings,
    std::u16string_view text, const std::function<std::u16string(Utf16Range)>& markdownSource) {
    if (section >= headings.size()) return std::nullopt;
    const std::size_t e = end(section, headings);
    if (!target && e == headings.size()) return std::nullopt;
    // Targets from section up to e lie inside the section or directly behind it, where it already
    // ends.
    if (target && (*target >= headings.size() || (section <= *target && *target <= e))) return std::nullopt;
    const int64_t length = unitCount(text);
    // A heading that does not lie in the given text gives no edit instead of a read past it.
    for (const auto& heading : headings) {
        if (heading.range.location < 0 || heading.range.location > length) return std::nullopt;
    }
    const auto lineStart = [&](std::size_t index) {
        return platform::lineRange(text, {headings[index].range.location, 0}).location;
    };
    const auto source = [&](int64_t from, int64_t to) -> std::u16string {
        if (to <= from) return {};
        const Utf16Range range = platform::rangeFromBounds(from, to);
        return markdownSource ? markdownSource(range) : std::u16string(platform::substring(text, range));
    };
    const int64_t a = lineStart(section);
    const int64_t b = e == headings.size() ? length : lineStart(e);
    std::u16string sectionSource = source(a, b);
    if (target && *target < section) {
        const int64_t c = lineStart(*target);
        std::u16string middle = source(c, a);
        // Only a stretch at the end of the text may lack its line break. It gains one when it
        // moves forward, and the stretch that becomes last gives one up: moving B in "# A", line
        // break, "# B" before A keeps the length at 7.
        if (!sectionSource.ends_with(u'\n')) {
            sectionSource += u'\n';
            if (middle.ends_with(u'\n')) middle.pop_back();
        }
        return MarkdownEdit{platform::rangeFromBounds(c, b), sectionSource + middle, {c, 0}};
    }
    const int64_t d = target ? lineStart(*target) : length;
    std::u16string middle = source(b, d);
    if (!middle.ends_with(u'\n')) {
        middle += u'\n';
        if (sectionSource.ends_with(u'\n')) sectionSource.pop_back();
    }
    // The caret goes to the moved section's new start. The size of middle is used, not d - b,
    // because the line break or markdownSource may have changed its length.
    const auto selection = platform::saturatingAdd(a, static_cast<int64_t>(middle.size()));
    return MarkdownEdit{platform::rangeFromBounds(a, d), middle + sectionSource, {selection, 0}};
}

}  // namespace tovu
