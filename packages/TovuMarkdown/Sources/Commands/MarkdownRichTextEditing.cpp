/*
 * Decides how typed text, style toggles and link input change the Markdown text, and answers with
 * an edit and a typing state rather than touching the text itself. A toggle at the caret only
 * records a pending style through pendingToggle; the next call of typing spends it, so the state
 * one call returns has to be handed to the following one. The state carries the caret offset it
 * was made for, and typing ignores it anywhere else. Escaping, marker search, range growth and
 * link lookup re-parse the touched paragraphs as inline text and work on the resulting spans.
 */
#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"

#include "TovuMarkdown/Document/MarkdownBlocks.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <vector>

namespace tovu {

using platform::Utf16Range;

std::u16string_view marker(MarkdownPendingStyle style) {
    switch (style) {
        case MarkdownPendingStyle::strong:
            return u"**";
        case MarkdownPendingStyle::emphasis:
            return u"*";
        case MarkdownPendingStyle::strikethrough:
            return u"~~";
        case MarkdownPendingStyle::highlight:
            return u"==";
        case MarkdownPendingStyle::inlineCode:
            return u"`";
    }
    return u"";
}

std::optional<MarkdownPendingStyle> pendingStyle(MarkdownCommand command) {
    switch (command.kind) {
        case MarkdownCommand::Case::toggleStrong:
            return MarkdownPendingStyle::strong;
        case MarkdownCommand::Case::toggleEmphasis:
            return MarkdownPendingStyle::emphasis;
        case MarkdownCommand::Case::toggleStrikethrough:
            return MarkdownPendingStyle::strikethrough;
        case MarkdownCommand::Case::toggleHighlight:
            return MarkdownPendingStyle::highlight;
        case MarkdownCommand::Case::toggleInlineCode:
            return MarkdownPendingStyle::inlineCode;
        default:
            return std::nullopt;
    }
}

namespace {

// The field of the selection state that shows a style.
bool MarkdownSelectionState::*flagOf(MarkdownPendingStyle style) {
    switch (style) {
        case MarkdownPendingStyle::strong:
            return &MarkdownSelectionState::isStrong;
        case MarkdownPendingStyle::emphasis:
            return &MarkdownSelectionState::isEmphasis;
        case MarkdownPendingStyle::strikethrough:
            return &MarkdownSelectionState::isStrikethrough;
        case MarkdownPendingStyle::highlight:
            return &MarkdownSelectionState::isHighlight;
        // Leaves the switch for the final return, so that a valid member pointer comes back for
        // any value of the style.
        case MarkdownPendingStyle::inlineCode:
            break;
    }
    return &MarkdownSelectionState::isInlineCode;
}

}  // namespace

bool isActive(MarkdownPendingStyle style, const MarkdownSelectionState& state) { return state.*flagOf(style); }

namespace MarkdownRichTextEditing {
namespace {

using Case = MarkdownSpanKind::Case;

std::int64_t length(std::u16string_view text) { return static_cast<std::int64_t>(text.size()); }

// Both bounds are clamped, the upper one against the lower, so reversed or outlying bounds give an
// empty or shortened view instead of an exception from substr.
std::u16string_view slice(std::u16string_view text, std::int64_t from, std::int64_t to) {
    from = std::clamp<std::int64_t>(from, 0, length(text));
    to = std::clamp<std::int64_t>(to, from, length(text));
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// An offset equal to the text's length is allowed and stands for the position behind the last
// character.
Utf16Range paragraphAt(std::u16string_view text, std::int64_t offset) {
    return platform::paragraphRange(text, {std::clamp<std::int64_t>(offset, 0, length(text)), 0});
}

// The spans one paragraph range holds, read as plain inline text: nothing outside it is known.
std::vector<MarkdownSpan> spansOf(std::u16string_view text, Utf16Range range) {
    // Built on the first call and only read after that; each parse gets a pointer to the same
    // empty block list.
    static const MarkdownBlocks none = MarkdownBlocks::none();
    return MarkdownDocumentParser::parse(text, range, &none);
}

// The inline spans whose markers a deletion or a typed syntax character can meet.
bool isRemovableKind(Case kind) {
    switch (kind) {
        case Case::link:
        case Case::image:
        case Case::highlight:
        case Case::emphasis:
        case Case::strong:
        case Case::inlineCode:
        case Case::strikethrough:
        case Case::comment:
            return true;
        default:
            return false;
    }
}

// The characters worth a parse in escaped. "[", "(" and "%" are not among them, so they go in as
// typed.
bool isSyntaxCharacter(char16_t c) {
    return c == u'*' || c == u'_' || c == u'`' || c == u'~' || c == u'=' || c == u']' || c == u')' || c == u'\\';
}

// A line feed is not blank here, so a longer typed text that holds one is handled as a word, not
// as whitespace.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The text between the styles' markers; the offset is where the caret goes, before the closers.
std::pair<std::u16string, std::int64_t> wrap(std::u16string_view text, const std::set<MarkdownPendingStyle>& styles) {
    std::u16string opening;
    std::u16string closing;
    // Openers are appended and closers put in front, which mirrors the nesting. Strong and
    // highlight around "a" give "**==a==**" with the caret at 4 + 1 = 5, just behind the letter.
    for (const auto style : allPendingStyles)
        if (styles.contains(style)) {
            opening += marker(style);
            closing.insert(0, marker(style));
        }
    const auto caret = length(opening) + length(text);
    return {opening + std::u16string(text) + closing, caret};
}

// With the defaults the new state forgets pending styles and carried markers and keeps only the
// anchor, so a style is opened once and later letters simply follow inside its markers.
MarkdownRichTypingState stateAt(std::int64_t anchor, MarkdownPendingTyping pending = {},
                                std::optional<MarkdownRichTypingState::Carried> carried = std::nullopt) {
    return MarkdownRichTypingState{std::move(pending), carried, anchor};
}

// Typed whitespace behind the closing markers at the caret, when there are any.
std::optional<TypingResult> whitespaceBehindMarkers(std::u16string_view typed, std::u16string_view text,
                                                    std::int64_t location) {
    // Only the markers of emphasis, strong, highlight and strikethrough count here, so a space
    // typed at the end of a link's label or of inline code stays where it was typed.
    const auto markers = closingMarkers(location, text, false);
    if (!markers) return std::nullopt;
    // In "**bold**" with the caret at 6 the markers are {6, 2}: the space goes in at 8, the caret
    // to 9, and {6, 2} is carried for the next word.
    const std::int64_t caret = markers->end() + length(typed);
    return TypingResult{MarkdownEdit{{markers->end(), 0}, std::u16string(typed), {caret, 0}},
                        stateAt(caret, {}, MarkdownRichTypingState::Carried{*markers})};
}

// Typed text at the selection, wrapped in the opening styles or escaped as needed.
TypingResult generalStep(std::u16string_view typed, const std::u16string& escapedText, Utf16Range selection,
                         const std::set<MarkdownPendingStyle>& opening) {
    const std::int64_t location = selection.location;
    if (!opening.empty()) {
        // The edit replaces the whole selection, and the caret lands before the closers so that
        // further typing stays in the style.
        auto [text, caret] = wrap(escapedText, opening);
        return {MarkdownEdit{selection, std::move(text), {location + caret, 0}}, stateAt(location + caret)};
    }
    // Nothing was escaped, so no edit is needed and only the anchor moves past the text that will
    // be inserted as typed.
    if (escapedText == typed) return {std::nullopt, stateAt(location + length(typed))};
    const std::int64_t caret = location + length(escapedText);
    return {MarkdownEdit{selection, escapedText, {caret, 0}}, stateAt(caret)};
}

}  // namespace

// Tries the cases from the most special to the plainest: a state that does not belong to this
// caret, whitespace, a word after carried whitespace, a word leaving its style, and last the
// general insertion. Each answer anchors its state at the caret as it will stand after the
// insertion, which is what lets the next keystroke find it valid.
TypingResult typing(std::u16string_view typed, std::u16string_view text, Utf16Range selection,
                    const MarkdownRichTypingState& state, bool isInCode) {
    // The returned empty state has no anchor, so pending styles and carried markers end here.
    if (typed.empty() || typed == u"\n" || selection.location == Utf16Range::notFound || isInCode) return {};
    // Rejects ranges outside the text before any offset is used as an index.
    if (selection.location < 0 || selection.length < 0 || selection.end() > length(text)) return {};
    const std::int64_t location = selection.location;
    const bool whitespace = std::all_of(typed.begin(), typed.end(), isBlank);
    const auto& opening = state.pending.opening;
    const bool leaves = state.pending.leavesStyle;

    // The caret has moved, text is selected, or there is no anchor yet: pending styles are
    // ignored. Moving behind the markers is tried only without a selection, because that edit
    // inserts and would leave selected text standing.
    if (!state.applies(selection)) {
        if (whitespace && selection.length == 0)
            if (auto behind = whitespaceBehindMarkers(typed, text, location)) return *std::move(behind);
        return generalStep(typed, escaped(typed, selection, text), selection, {});
    }
    if (whitespace) {
        // The whole pending value moves on to the new anchor, leavesStyle included.
        if (!opening.empty()) {
            // Typed plainly; the styles wait for the first letter.
            return {std::nullopt, stateAt(location + length(typed), state.pending)};
        }
        // The caret already stands behind the markers, so more whitespace needs no edit; the same
        // markers stay carried while the anchor advances.
        if (state.carried) return {std::nullopt, stateAt(location + length(typed), {}, state.carried)};
        // When the style is being left, whitespace falls through to the end of the function
        // instead. There it goes behind the markers without being carried, so the next word stays
        // outside the style.
        if (!leaves) {
            if (auto behind = whitespaceBehindMarkers(typed, text, location)) return *std::move(behind);
            return generalStep(typed, escaped(typed, selection, text), selection, opening);
        }
    } else if (state.carried) {
        // The word after carried whitespace goes back inside the markers, the whitespace with it.
        const Utf16Range markers = state.carried->markers;
        const std::u16string g = escaped(typed, {location, 0}, text);
        // The whitespace typed since the markers were passed. For "**bold** " with the caret at 9
        // and markers {6, 2} this is one space, and the closers are "**".
        const std::u16string behind(slice(text, markers.end(), location));
        const std::u16string closers(slice(text, markers.location, markers.end()));
        // Typing "x" there replaces {6, 3} with " x**", giving "**bold x**" with the caret at 6 +
        // 1 + 1 = 8, inside the style again.
        const std::int64_t caret = markers.location + length(behind) + length(g);
        return {MarkdownEdit{{markers.location, location - markers.location}, behind + g + closers, {caret, 0}},
                stateAt(caret)};
    }
    // From here on the state applies, so the selection is empty and the range {location, 0} is the
    // selection itself.
    const std::u16string g = escaped(typed, {location, 0}, text);
    if (leaves)
        if (const auto markers = closingMarkers(location, text, true)) {
            // Text that leaves a style goes behind all the markers closing at the caret, and
            // styles opened at the same time wrap it there. Leaving "**bold**" from 6 with "x"
            // inserts at 8 and puts the caret at 9.
            auto [wrapped, offset] = wrap(g, opening);
            const std::int64_t caret = markers->end() + offset;
            return {MarkdownEdit{{markers->end(), 0}, std::move(wrapped), {caret, 0}}, stateAt(caret)};
        }
    // Also reached when leaving was asked for but no closing markers stand at the caret; the text
    // then goes in where the caret is.
    return generalStep(typed, g, selection, opening);
}

std::optional<MarkdownRichTypingState> pendingToggle(MarkdownCommand command, Utf16Range selection,
                                                     const MarkdownSelectionState& current,
                                                     const MarkdownRichTypingState& state) {
    const auto style = pendingStyle(command);
    if (selection.length > 0 || !style) return std::nullopt;
    // Toggles at one caret add up; a state made for another position is dropped and a fresh one
    // started.
    MarkdownPendingTyping pending =
        state.anchor && *state.anchor == selection.location ? state.pending : MarkdownPendingTyping{};
    // The opening set is looked at first, so a second toggle takes back the first. `current` has
    // to describe the text alone: after displayedState has cleared the flags of a left style,
    // toggling it again would open it instead of cancelling the leaving. leavesStyle is one flag
    // for all styles, as stepping out passes every marker closing at the caret.
    if (pending.opening.contains(*style))
        pending.opening.erase(*style);
    else if (isActive(*style, current))
        pending.leavesStyle = !pending.leavesStyle;
    else
        pending.opening.insert(*style);
    // Carried markers are not passed on, so a toggle after whitespace keeps the next word from
    // being pulled back into the earlier style.
    return stateAt(selection.location, std::move(pending));
}

MarkdownSelectionState displayedState(MarkdownSelectionState state, const MarkdownPendingTyping& pending) {
    // Cleared before the pending styles are set, so a style opened while another is left still
    // shows. Fields other than the five style flags keep their values.
    if (pending.leavesStyle)
        for (const auto style : allPendingStyles) state.*flagOf(style) = false;
    for (const auto style : pending.opening) state.*flagOf(style) = true;
    return state;
}

std::u16string escaped(std::u16string_view typed, Utf16Range range, std::u16string_view text) {
    // Longer input such as pasted text, and characters without a meaning in markers, return before
    // the paragraph is parsed.
    if (typed.size() != 1 || platform::graphemeCount(typed) != 1 || !isSyntaxCharacter(typed.front()))
        return std::u16string(typed);
    if (typed == u"\\") return u"\\\\";
    // A caret at the end of the text is moved back onto the last character to find its paragraph;
    // an empty text gives offset 0.
    const Utf16Range paragraph =
        paragraphAt(text, std::min(range.location, std::max<std::int64_t>(length(text) - 1, 0)));
    const std::int64_t rangeEnd = range.end();
    std::u16string line(slice(text, paragraph.location, range.location));
    // The typed character's offset in the trial line. For "*" typed after "*a" the line becomes
    // "*a*" and p is 2; the closing marker covers 2 up to 3, so a backslash is put before the
    // character.
    const auto p = length(line);
    line += typed;
    // The tail starts behind the replaced range. If that range reaches past the paragraph, the
    // larger bound makes the tail empty.
    line += slice(text, rangeEnd, std::max(paragraph.end(), rangeEnd));
    for (const auto& span : spansOf(line, platform::wholeRange(line))) {
        if (span.isTentative || !isRemovableKind(span.kind.kind)) continue;
        for (const auto& r : span.markerRanges)
            if (r.location <= p && p < r.end()) return u"\\" + std::u16string(typed);
    }
    return std::u16string(typed);
}

std::optional<Utf16Range> closingMarkers(std::int64_t location, std::u16string_view text, bool includingAll) {
    // There is no character before offset 0 and no marker behind the end of the text; this also
    // keeps the index below in range.
    if (location <= 0 || location >= length(text)) return std::nullopt;
    const char16_t before = text[static_cast<std::size_t>(location - 1)];
    if (before == u' ' || before == u'\t' || before == u'\n') return std::nullopt;
    std::vector<MarkdownSpan> kept;
    for (auto& span : spansOf(text, paragraphAt(text, location))) {
        if (span.isTentative) continue;
        const Case kind = span.kind.kind;
        const bool styled =
            kind == Case::emphasis || kind == Case::strong || kind == Case::highlight || kind == Case::strikethrough;
        const bool other = kind == Case::link || kind == Case::inlineCode || kind == Case::comment;
        if (styled || (includingAll && other)) kept.push_back(std::move(span));
    }
    std::int64_t end = location;
    // Follows nested spans outward until none closes at the reached position. In "**_ab_**" from
    // 5, the emphasis moves the end to 6 and the strong span to 8, giving {5, 3}. The passes
    // repeat because an outer span may come earlier in the list than its inner one, and they stop
    // because the end only grows. A span kind left out above also ends the chain.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& span : kept)
            if (span.contentRange.end() == end && span.range.end() > end) {
                end = span.range.end();
                moved = true;
            }
    }
    if (end == location) return std::nullopt;
    return Utf16Range{location, end - location};
}

Utf16Range expandingEmptiedSpans(Utf16Range range, std::u16string_view text) {
    if (range.length <= 0 || range.location < 0 || range.end() > length(text)) return range;
    // The first and last touched paragraphs joined, with whatever lies between. Looking at the
    // last character rather than the end keeps a range that stops at a paragraph break from
    // pulling in the next paragraph.
    const Utf16Range paragraphs =
        paragraphAt(text, range.location).unionWith(paragraphAt(text, std::max(range.location, range.end() - 1)));
    std::vector<MarkdownSpan> kept;
    for (auto& span : spansOf(text, paragraphs))
        if (!span.isTentative && isRemovableKind(span.kind.kind)) kept.push_back(std::move(span));
    Utf16Range current = range;
    // Each step replaces a range that is exactly some span's content by that whole span, so nested
    // markers go together: in "**_ab_**", {3, 2} grows to {2, 4} and then {0, 8}. Deleting only
    // "a" matches no content and changes nothing. A span equal to its own content is passed over,
    // as it would keep the loop running.
    for (bool replaced = true; replaced;) {
        replaced = false;
        for (const auto& span : kept)
            if (span.contentRange == current && !(span.range == current)) {
                current = span.range;
                replaced = true;
            }
    }
    return current;
}

LinkContext linkContext(std::u16string_view text, Utf16Range selection) {
    if (!text.empty() && selection.location != Utf16Range::notFound) {
        // The length test above matters here: for an empty text the last index would be -1.
        const Utf16Range paragraph = paragraphAt(text, std::min(selection.location, length(text) - 1));
        for (const auto& span : spansOf(text, paragraph)) {
            if (span.kind.kind != Case::link) continue;
            // Touching counts as inside: a caret right before the link's first character or right
            // behind its last one still finds the link.
            if (span.range.location > selection.location || span.range.end() < selection.end()) continue;
            const auto* link = span.kind.as<MarkdownSpanKind::Link>();
            return LinkContext{span.range, std::u16string(platform::substring(text, span.contentRange)),
                               link ? platform::toUTF16(link->destination) : std::u16string(), true};
        }
    }
    // A selection that was not found is read as an empty range at the end of the text, which gives
    // an empty label.
    const Utf16Range clamped = selection.location == Utf16Range::notFound ? Utf16Range{length(text), 0}
                                                                          : platform::clampedRange(selection, text);
    return LinkContext{selection, std::u16string(platform::substring(text, clamped)), u"", false};
}

MarkdownEdit linkEdit(const LinkContext& context, std::u16string_view label, std::u16string_view destination) {
    const std::u16string trimmed(platform::trimming(destination, platform::CharacterClass::whitespaceAndNewlines));
    // The label is used untrimmed, and only a truly empty one is replaced by the destination.
    const std::u16string shown(label.empty() ? std::u16string_view(trimmed) : label);
    std::u16string replacement;
    // If the label is empty too, the replacement is empty and the edit deletes the range, which
    // removes an existing link altogether.
    if (trimmed.empty()) {
        replacement = shown;
    } else {
        std::u16string written = trimmed;
        if (trimmed.find_first_of(u" ()") != std::u16string::npos) {
            // Inside <...> a bare "<" or ">" would end or break the destination, and a backslash
            // before one (or before the closing ">") would escape it.
            written = u"<";
            // For example, the destination "a <b" is written as "<a \<b>".
            for (std::size_t i = 0; i < trimmed.size(); ++i) {
                const char16_t unit = trimmed[i];
                const bool last = i + 1 == trimmed.size();
                if (unit == u'\\' && (last || trimmed[i + 1] == u'<' || trimmed[i + 1] == u'>'))
                    written.push_back(u'\\');
                if (unit == u'<' || unit == u'>') written.push_back(u'\\');
                written.push_back(unit);
            }
            written.push_back(u'>');
        }
        // "]" and "[" are escaped, and so is a backslash before one or ending the label, which
        // would otherwise escape the escape or the label's closing "]".
        std::u16string escaped;
        // A label "a\]" becomes "a\\\]": one backslash for the backslash before the bracket and
        // one for the bracket. A backslash before any other character stays single.
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const char16_t unit = shown[i];
            const bool last = i + 1 == shown.size();
            if (unit == u']' || unit == u'[' ||
                (unit == u'\\' && (last || shown[i + 1] == u'[' || shown[i + 1] == u']')))
                escaped.push_back(u'\\');
            escaped.push_back(unit);
        }
        replacement = u"[" + escaped + u"](" + written + u")";
    }
    // With the range at 4 and "[a](b)" written, the caret goes to 4 + 6 = 10, behind the closing
    // parenthesis.
    const int64_t caret = context.range.location + static_cast<int64_t>(replacement.size());
    return MarkdownEdit{context.range, std::move(replacement), {caret, 0}};
}

}  // namespace MarkdownRichTextEditing
}  // namespace tovu
