/*
 * Computes editing commands as one text replacement plus the selection after it, leaving the text
 * itself alone. A command enters through edit, which finds the code blocks if the caller passed
 * none, clamps the selection and lets dispatch choose the function that builds the result; an edit
 * that changes nothing is dropped. The inline toggles and selectionState share the inlineTarget
 * test, so the reported state and the next toggle agree. Positions are UTF-16 units throughout.
 * The word iterator is reused between calls, one for each thread.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"

#include "TovuMarkdown/Commands/MarkdownCommandParts.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

namespace tovu::command_engine {

using platform::CharacterClass;

// --- Text helpers ---

std::u16string_view sub(std::u16string_view text, int64_t start, int64_t end) {
    return platform::substring(text, platform::rangeFromBounds(start, end));
}

// The range includes the line's own break, so its end is where the next line starts.
Utf16Range lineAt(std::u16string_view text, int64_t position) { return platform::lineRange(text, {position, 0}); }

std::u16string_view withoutLineBreak(std::u16string_view line) {
    // The two-unit break has to be tested first; otherwise only the line feed would go and the
    // carriage return would remain.
    if (line.ends_with(u"\r\n")) return line.substr(0, line.size() - 2);
    if (!line.empty() && platform::isLineTerminator(line.back())) return line.substr(0, line.size() - 1);
    return line;
}

bool endsWithLineBreak(std::u16string_view line) { return withoutLineBreak(line).size() != line.size(); }

bool isBlankText(std::u16string_view text) {
    return platform::trimming(text, CharacterClass::whitespaceAndNewlines).empty();
}

// The result counts UTF-16 units, not digits, so it can be used as an offset; a digit above 0xFFFF
// adds 2. Decimal digits of any script count.
std::size_t digitRunLength(std::u16string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const char32_t scalar = platform::scalarAt(text, index);
        if (u_charType(static_cast<UChar32>(scalar)) != U_DECIMAL_DIGIT_NUMBER) break;
        index += scalar > 0xFFFF ? 2 : 1;
    }
    return index;
}

// Gives none for empty input, for a character that is not a decimal digit and for a value beyond
// 64 bits.
std::optional<int64_t> decimalValue(std::u16string_view digits) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    std::size_t index = 0;
    while (index < digits.size()) {
        const char32_t scalar = platform::scalarAt(digits, index);
        const int32_t digit = u_charDigitValue(static_cast<UChar32>(scalar));
        if (digit < 0 || digit > 9) return std::nullopt;
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far a further 7 still fits exactly, and an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        index += scalar > 0xFFFF ? 2 : 1;
    }
    return value;
}

std::u16string decimalText(int64_t value) {
    const std::string digits = std::to_string(value);
    // The decimal digits and the minus sign are ASCII, so widening each char gives valid UTF-16.
    return {digits.begin(), digits.end()};
}

std::u16string fromUTF8(std::string_view utf8) { return platform::toUTF16(utf8); }

namespace {

icu::BreakIterator& wordIterator() {
    // A break iterator carries its text and position, so threads cannot share one; keeping it per
    // thread also avoids building it for each lookup. If creation throws, the next call tries
    // again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU word break iterator unavailable");
        return made;
    }();
    return *iterator;
}

}  // namespace

// Finds the word that contains or touches the caret, or an empty range at the caret. In "foo bar"
// caret 3 gives "foo" and caret 4 gives "bar".
Utf16Range wordRange(std::u16string_view text, int64_t caret) {
    if (text.empty()) return {caret, 0};
    // Only the caret's line is analysed, which keeps the work small in a long note; the offsets
    // found are relative to that line.
    const auto line = lineAt(text, caret);
    const auto lineText = platform::substring(text, line);
    auto& iterator = wordIterator();
    // The alias points at the caller's characters without copying them; false says that they are
    // not null-terminated.
    const icu::UnicodeString alias(false, lineText.data(), static_cast<int32_t>(lineText.size()));
    iterator.setText(alias);
    Utf16Range result{caret, 0};
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        if (iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;  // spaces and punctuation
        const int64_t wordStart = line.location + start;
        const int64_t wordEnd = line.location + end;
        // Segments come in ascending order, so once a word starts after the caret no later one can
        // touch it.
        if (wordStart > caret) break;
        if (wordEnd < caret) continue;
        result = {wordStart, wordEnd - wordStart};
        break;
    }
    // The iterator outlives this call, so it is taken off the alias, whose characters belong to
    // the caller.
    iterator.setText(icu::UnicodeString());
    return result;
}

// Widens a selection to the full lines it touches.
Utf16Range blockRange(std::u16string_view text, Utf16Range selection) {
    if (text.empty()) return {0, 0};
    const auto length = static_cast<int64_t>(text.size());
    const int64_t first = std::min(selection.location, length);
    // Uses the last selected unit, not the end: in "a\nb\n" a selection of the first 2 units ends
    // at the start of "b", yet only the first line is taken.
    const int64_t last = std::min(selection.length > 0 ? selection.end() - 1 : selection.location, length);
    return platform::rangeFromBounds(lineAt(text, first).location, lineAt(text, last).end());
}

bool isURL(std::u16string_view candidate) {
    if (candidate.empty()) return false;
    if (platform::trimming(candidate, CharacterClass::whitespaceAndNewlines).size() != candidate.size()) return false;
    for (std::size_t index = 0; index < candidate.size(); ++index) {
        if (platform::isMember(platform::scalarAt(candidate, index), CharacterClass::whitespaceAndNewlines))
            return false;
    }
    std::u16string lower(candidate);
    for (auto& unit : lower) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    return lower.find(u"://") != std::u16string::npos || lower.starts_with(u"www.") || lower.starts_with(u"mailto:");
}

// --- Inline styles ---

namespace {

struct StyleInfo {
    // The marker is the character repeated length times; inlineTarget compares single characters
    // while inlineEdit writes the whole marker, so the three must agree.
    std::u16string_view marker;
    char16_t character;
    int64_t length;
};

StyleInfo info(InlineStyle style) {
    switch (style) {
        case InlineStyle::strong:
            return {u"**", u'*', 2};
        case InlineStyle::emphasis:
            return {u"*", u'*', 1};
        case InlineStyle::code:
            return {u"`", u'`', 1};
        case InlineStyle::strikethrough:
            return {u"~~", u'~', 2};
        case InlineStyle::highlight:
            return {u"==", u'=', 2};
        case InlineStyle::math:
            return {u"$", u'$', 1};
        case InlineStyle::comment:
            return {u"%%", u'%', 2};
    }
    return {u"*", u'*', 1};
}

// k is the number of marker characters that stand on both sides. Emphasis and strong share the
// asterisk: 1 is emphasis, 2 is strong and 3 is both, hence the odd test for emphasis.
bool appliedRule(InlineStyle style, int64_t k) {
    switch (style) {
        case InlineStyle::emphasis:
            return k % 2 == 1;
        case InlineStyle::code:
        case InlineStyle::math:
            return k > 0;
        default:
            // Markers of two characters need at least two on each side; a single "~" or "=" is
            // plain text.
            return k > 1;
    }
}

Utf16Range selectionOrWord(std::u16string_view text, Utf16Range selection) {
    return selection.length > 0 ? selection : wordRange(text, selection.location);
}

// Steps shared by the toggle and its applied test: the work range (markers selected with the
// text are shrunk away) and whether the style stands around it.
struct InlineTarget {
    Utf16Range work;
    bool applied = false;
};

InlineTarget inlineTarget(InlineStyle style, std::u16string_view text, Utf16Range selection) {
    const auto [marker, c, markerLength] = info(style);
    (void)marker;
    (void)markerLength;
    Utf16Range work = selectionOrWord(text, selection);
    // Handles a selection that includes its markers: "**bold**" at 0 shrinks to the 4 units at 2,
    // and the counts below then find the two asterisks on each side.
    if (work.length > 1) {
        int64_t i = 0;
        while (i < work.length && text[static_cast<std::size_t>(work.location + i)] == c) ++i;
        // Stops where the first count ended, so no unit is counted twice; a selection of "****"
        // gives i = 4 and j = 0.
        int64_t j = 0;
        while (j < work.length - i && text[static_cast<std::size_t>(work.end() - 1 - j)] == c) ++j;
        const int64_t k = std::min(i, j);
        if (k > 0 && 2 * k < work.length) {
            const Utf16Range inner{work.location + k, work.length - 2 * k};
            // A marker character left inside means the outer ones may belong to different spans,
            // as in "**a** b **c**", and the selection is then kept whole.
            if (platform::substring(text, inner).find(c) == std::u16string_view::npos) work = inner;
        }
    }
    int64_t n = 0;
    while (work.location - n > 0 && text[static_cast<std::size_t>(work.location - n - 1)] == c) ++n;
    int64_t m = 0;
    const auto length = static_cast<int64_t>(text.size());
    while (work.end() + m < length && text[static_cast<std::size_t>(work.end() + m)] == c) ++m;
    // Uses the shorter run, because a marker has to stand on both sides to form a pair.
    return {work, appliedRule(style, std::min(n, m))};
}

std::u16string emojiOf(MarkdownHighlightColor color) {
    // Indexed by the colour's enum value, so the order must follow MarkdownHighlightColor.
    static constexpr std::array<char32_t, 6> scalars{0x1F534, 0x1F7E0, 0x1F7E1, 0x1F7E2, 0x1F535, 0x1F7E3};
    const char32_t scalar = scalars[static_cast<std::size_t>(color)];
    // These characters lie above 0xFFFF and take a surrogate pair: 0x1F534 has offset 0xF534,
    // which gives 0xD83D and 0xDD34. highlightColorEdit counts on the length of two units.
    const char32_t offset = scalar - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

// Removes a whole highlight, leaving its content selected.
MarkdownEdit unwrapHighlight(std::u16string_view text, const MarkdownSpan& span) {
    return {span.range,
            std::u16string(platform::substring(text, span.contentRange)),
            {span.range.location, span.contentRange.length}};
}

}  // namespace

// Removes one pair of markers when the style is on, otherwise adds one, and keeps the same text
// selected. Only this style's own length is taken away, so strong removed from "***x***" leaves
// "*x*".
Edit inlineEdit(InlineStyle style, std::u16string_view text, Utf16Range selection) {
    const auto [marker, c, markerLength] = info(style);
    (void)c;
    const auto target = inlineTarget(style, text, selection);
    const auto work = target.work;
    const auto inner = platform::substring(text, work);
    if (target.applied) {
        return MarkdownEdit{{work.location - markerLength, work.length + 2 * markerLength},
                            std::u16string(inner),
                            {work.location - markerLength, work.length}};
    }
    std::u16string replacement(marker);
    replacement += inner;
    replacement += marker;
    // For strong on "abc" at 5 the selection becomes 7, length 3, just behind the new opening
    // marker. With an empty range the caret ends up between the two markers.
    return MarkdownEdit{work, std::move(replacement), {work.location + markerLength, work.length}};
}

bool isActive(InlineStyle style, std::u16string_view text, Utf16Range selection) {
    return inlineTarget(style, text, selection).applied;
}

// Finds a highlight that encloses the selection, within one line; a selection reaching past the
// line's end gives none.
std::optional<MarkdownSpan> highlightSpan(std::u16string_view text, Utf16Range selection) {
    if (text.empty()) return std::nullopt;
    const auto line = lineAt(text, selection.location);
    if (selection.end() > line.end()) return std::nullopt;
    const auto spans = MarkdownInlineScanner::spans(text, line);
    // Searched from the back, so if several highlights enclose the selection, the last one in the
    // scanner's order is taken.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->kind.kind != MarkdownSpanKind::Case::highlight) continue;
        // Both bounds are inclusive, so a caret directly before or after the marks still counts.
        if (it->range.location <= selection.location && it->range.end() >= selection.end()) return *it;
    }
    return std::nullopt;
}

// Has three outcomes: no highlight around the selection adds one with the emoji, the same colour
// removes the highlight, and another colour changes only the emoji.
Edit highlightColorEdit(MarkdownHighlightColor color, std::u16string_view text, Utf16Range selection) {
    const auto span = highlightSpan(text, selection);
    if (!span) {
        const auto work = selectionOrWord(text, selection);
        std::u16string replacement = u"==" + emojiOf(color);
        replacement += platform::substring(text, work);
        replacement += u"==";
        // 4 units precede the text: the two equals signs and the emoji's surrogate pair.
        return MarkdownEdit{work, std::move(replacement), {work.location + 4, work.length}};
    }
    if (span->highlightColor() == color) return unwrapHighlight(text, *span);
    const int64_t markStart = span->range.location + 2;
    // Replaces what stands between the opening marks and the content. With the span at 10 and
    // content at 14 that is the 2 units of the old emoji; with content at 12 the range is empty
    // and the emoji is inserted.
    return MarkdownEdit{platform::rangeFromBounds(markStart, span->contentRange.location),
                        emojiOf(color),
                        {markStart + 2, span->contentRange.length}};
}

Edit toggleHighlightEdit(std::u16string_view text, Utf16Range selection) {
    const auto span = highlightSpan(text, selection);
    // A coloured highlight is removed through its span, because the plain toggle looks for equals
    // signs next to the text and finds the emoji there instead.
    if (span && span->highlightColor()) return unwrapHighlight(text, *span);
    return inlineEdit(InlineStyle::highlight, text, selection);
}

Edit clearFormattingEdit(std::u16string_view text, Utf16Range selection) {
    using Case = MarkdownSpanKind::Case;
    // Math, comments and links are not listed, so their markers stay.
    static const std::set<Case> cleared{Case::highlight, Case::html,       Case::emphasis,
                                        Case::strong,    Case::inlineCode, Case::strikethrough};
    const auto work = selectionOrWord(text, selection);
    const auto block = blockRange(text, work);
    std::vector<Utf16Range> markers;
    for (int64_t position = block.location; position < block.end();) {
        const auto line = lineAt(text, position);
        for (const auto& span : MarkdownInlineScanner::spans(text, line)) {
            if (!cleared.contains(span.kind.kind)) continue;
            // An empty selection cannot overlap anything, so a caret is tested by position
            // instead.
            const bool touches = work.length == 0 ? span.range.contains(work.location) : span.range.meets(work);
            // The markers of a touched span go as a whole, even where they lie outside the
            // selection; removing one side would leave a stray marker.
            if (touches) markers.insert(markers.end(), span.markerRanges.begin(), span.markerRanges.end());
        }
        // Advances by at least one unit, so the loop ends even if a line range were empty.
        position = std::max(position + 1, line.end());
    }
    markers.erase(std::remove_if(markers.begin(), markers.end(), [](Utf16Range r) { return r.length <= 0; }),
                  markers.end());
    if (markers.empty()) return std::nullopt;
    // Markers of nested spans come span by span, but the rebuilding below walks the text once from
    // left to right.
    std::stable_sort(markers.begin(), markers.end(),
                     [](Utf16Range a, Utf16Range b) { return a.location < b.location; });
    const int64_t start = markers.front().location;
    int64_t end = start;
    // The last marker by start need not end last, so the end is the maximum over them.
    for (const auto& marker : markers) end = std::max(end, marker.end());
    std::u16string replacement;
    int64_t cursor = start;
    for (const auto& marker : markers) {
        // A marker that starts inside one already removed is skipped, or the cursor would move
        // backwards and copy text twice.
        if (marker.location < cursor) continue;
        replacement += sub(text, cursor, marker.location);
        cursor = marker.end();
    }
    replacement += sub(text, cursor, end);
    const auto length = static_cast<int64_t>(replacement.size());
    // For "a **b** c" with the caret on "b" the markers are at 2 and 5, so units 2 to 7 become
    // "b", selected at 2 with length 1.
    return MarkdownEdit{platform::rangeFromBounds(start, end), std::move(replacement), {start, length}};
}

Edit insertLinkEdit(std::u16string_view text, Utf16Range selection) {
    const auto work = selectionOrWord(text, selection);
    const auto label = platform::substring(text, work);
    // An address becomes the link's target, with the caret in the empty label; other text becomes
    // the label, with the caret in the empty target.
    if (isURL(label)) {
        std::u16string replacement = u"[](";
        replacement += label;
        replacement += u")";
        return MarkdownEdit{work, std::move(replacement), {work.location + 1, 0}};
    }
    std::u16string replacement = u"[";
    replacement += label;
    replacement += u"]()";
    // 3 units for "[", "]" and "(" come on top of the label: "docs" at 10 puts the caret at 17,
    // between the parentheses.
    return MarkdownEdit{work, std::move(replacement), {work.location + static_cast<int64_t>(label.size()) + 3, 0}};
}

}  // namespace tovu::command_engine

namespace tovu {

using namespace command_engine;

namespace {

// The end is exclusive, so a position right after a block is outside it. The pointer refers to an
// element of the caller's span and is valid as long as that is.
const MarkdownCodeBlock* codeBlockAt(std::span<const MarkdownCodeBlock> codeBlocks, int64_t location) {
    for (const auto& block : codeBlocks) {
        if (block.range.location <= location && location < block.range.end()) return &block;
    }
    return nullptr;
}

Edit dispatch(MarkdownCommand command, std::u16string_view text, Utf16Range selection,
              std::span<const MarkdownCodeBlock> codeBlocks) {
    using Case = MarkdownCommand::Case;
    // Markdown has no meaning inside code, so the commands do nothing there, except for a line
    // break within the content. The start of the selection alone decides.
    if (const auto* block = codeBlockAt(codeBlocks, selection.location)) {
        if (command.kind == Case::newline && block->contentRange.contains(selection.location)) {
            return codeNewlineEdit(text, selection);
        }
        return std::nullopt;
    }
    switch (command.kind) {
        case Case::toggleHighlightColor:
            return highlightColorEdit(command.color, text, selection);
        case Case::setHeading:
        case Case::toggleTask:
        case Case::toggleTaskList:
        case Case::toggleBullet:
        case Case::toggleNumberedList:
        case Case::toggleBlockquote:
            return blockEdit(command, text, selection);
        case Case::toggleStrong:
            return inlineEdit(InlineStyle::strong, text, selection);
        case Case::toggleEmphasis:
            return inlineEdit(InlineStyle::emphasis, text, selection);
        case Case::toggleInlineCode:
            return inlineEdit(InlineStyle::code, text, selection);
        case Case::toggleStrikethrough:
            return inlineEdit(InlineStyle::strikethrough, text, selection);
        case Case::toggleHighlight:
            return toggleHighlightEdit(text, selection);
        case Case::toggleInlineMath:
            return inlineEdit(InlineStyle::math, text, selection);
        case Case::toggleComment:
            return inlineEdit(InlineStyle::comment, text, selection);
        case Case::clearFormatting:
            return clearFormattingEdit(text, selection);
        case Case::insertLink:
            return insertLinkEdit(text, selection);
        case Case::insertTable:
            return tableEdit(text, selection);
        case Case::insertFootnote:
            return footnoteEdit(text, selection);
        case Case::insertCallout:
            return calloutEdit(text, selection);
        case Case::insertHorizontalRule:
            return ruleEdit(text, selection);
        case Case::insertCodeBlock:
            // The opening text brings its line feed along, while fenceEdit writes the one before
            // the closing fence.
            return fenceEdit(u"```\n", u"```", text, selection);
        case Case::insertMathBlock:
            return fenceEdit(u"$$\n", u"$$", text, selection);
        case Case::newline:
            return newlineEdit(text, selection);
        case Case::indent:
            return indentEdit(true, text, selection);
        case Case::outdent:
            return indentEdit(false, text, selection);
        case Case::deleteBackward:
            return backspaceEdit(text, selection);
        // edit handles the line moves before it calls dispatch; here they only complete the switch
        // and give none.
        case Case::moveLineUp:
        case Case::moveLineDown:
            break;
    }
    return std::nullopt;
}

// An edit that would leave the text as it is means there is nothing to do.
Edit unlessUnchanged(Edit edit, std::u16string_view text) {
    if (edit && platform::substring(text, edit->range) == edit->replacement) return std::nullopt;
    return edit;
}

}  // namespace

std::optional<MarkdownEdit> MarkdownCommandEngine::edit(MarkdownCommand command, std::u16string_view text,
                                                        Utf16Range selection) {
    using Case = MarkdownCommand::Case;
    // Moving lines needs no code blocks, so the scan of the whole text is saved.
    if (command.kind == Case::moveLineUp || command.kind == Case::moveLineDown) {
        return edit(command, text, selection, {});
    }
    const auto codeBlocks = MarkdownDocumentParser::codeBlocks(text);
    return edit(command, text, selection, codeBlocks);
}

std::optional<MarkdownEdit> MarkdownCommandEngine::edit(MarkdownCommand command, std::u16string_view text,
                                                        Utf16Range selection,
                                                        std::span<const MarkdownCodeBlock> codeBlocks) {
    using Case = MarkdownCommand::Case;
    // The functions called from here index the text directly and rely on a selection that lies
    // inside it.
    selection = platform::clampedRange(selection, text);
    // Stands ahead of dispatch so that lines can be moved inside a code block too.
    if (command.kind == Case::moveLineUp || command.kind == Case::moveLineDown) {
        return unlessUnchanged(moveLineEdit(command.kind == Case::moveLineUp, text, selection), text);
    }
    return unlessUnchanged(dispatch(command, text, selection, codeBlocks), text);
}

MarkdownSelectionState MarkdownCommandEngine::selectionState(
    std::u16string_view text, Utf16Range selection, std::optional<std::span<const MarkdownCodeBlock>> codeBlocks) {
    // Declared outside the branch because the span assigned below points into it until the
    // function returns.
    std::vector<MarkdownCodeBlock> scanned;
    if (!codeBlocks) {
        scanned = MarkdownDocumentParser::codeBlocks(text);
        codeBlocks = std::span<const MarkdownCodeBlock>(scanned);
    }
    selection = platform::clampedRange(selection, text);
    MarkdownSelectionState state;
    // In a code block the state keeps its defaults, matching dispatch, which offers no formatting
    // there.
    if (codeBlockAt(*codeBlocks, selection.location)) return state;
    state.isStrong = isActive(InlineStyle::strong, text, selection);
    state.isEmphasis = isActive(InlineStyle::emphasis, text, selection);
    state.isInlineCode = isActive(InlineStyle::code, text, selection);
    state.isStrikethrough = isActive(InlineStyle::strikethrough, text, selection);
    state.isHighlight = isActive(InlineStyle::highlight, text, selection);
    state.isInlineMath = isActive(InlineStyle::math, text, selection);
    state.isComment = isActive(InlineStyle::comment, text, selection);
    // In a coloured highlight the emoji separates the equals signs from the text, so the test
    // above can miss it; the span decides here.
    if (const auto span = highlightSpan(text, selection); span && span->highlightColor()) {
        state.isHighlight = true;
        state.highlightColor = span->highlightColor();
    }
    const auto block = lines(text, blockRange(text, selection));
    const auto considered = targetLines(block);
    // Without this return the flags below would stay true although no line was looked at.
    if (considered.empty()) return state;
    std::set<int> levels;
    // Each flag starts true and is cleared by the first line that does not fit, so a mixed
    // selection reports false.
    bool bullet = true, numbered = true, task = true, quote = true;
    for (const auto index : considered) {
        const auto& line = block.parsed[index];
        // A line without a heading counts as level 0, so body text has a level too.
        levels.insert(line.heading.value_or(0));
        // A task item is reported as a task and not also as a bullet.
        bullet = bullet && line.isBullet() && !line.task;
        numbered = numbered && line.isNumbered();
        task = task && line.task.has_value();
        quote = quote && line.quotes > 0;
    }
    // A level is given only when the lines agree: a level 1 heading together with body text makes
    // the set {0, 1} and gives none.
    state.headingLevel = levels.size() == 1 ? std::optional<int>(*levels.begin()) : std::nullopt;
    state.isBullet = bullet;
    state.isNumbered = numbered;
    state.isTask = task;
    state.isQuote = quote;
    return state;
}

}  // namespace tovu
