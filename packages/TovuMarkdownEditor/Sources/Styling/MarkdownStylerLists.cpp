/*
 * Styles list items and their task boxes. applyBullet reads the marker and the box from the text,
 * lets repeatProgress show an open repeating task as done, and writes the indent, the colours and
 * the strikethrough. Unless the cursor is on the marker or box, it also hides both and puts a
 * checkbox attribute in their place. The text itself is never changed, so a state that comes from
 * repeat progress lives in the attributes alone.
 */
#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf16Text.h"

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

bool isSpaceOrTab(char16_t unit) { return unit == u' ' || unit == u'\t'; }
bool isBlank(char16_t unit) { return isSpaceOrTab(unit) || unit == u'\n' || unit == u'\r'; }

}  // namespace

// For a marker of a tab, "-" and a space, the depth is 1, the symbol is the dash alone and the
// display is a bullet and a space. A numbered marker such as "12. " is displayed as written.
std::optional<MarkdownStyler::ListMarker> MarkdownStyler::listMarker(const MarkdownSpan& span,
                                                                     std::u16string_view text) {
    if (span.markerRanges.empty()) return std::nullopt;
    const Utf16Range m = platform::clampedRange(span.markerRanges.front(), text);
    if (m.length <= 0) return std::nullopt;
    const std::u16string_view marker = text.substr(static_cast<size_t>(m.location), static_cast<size_t>(m.length));
    ListMarker out;
    size_t i = 0;
    int spaces = 0;
    // Leftover spaces do not count: six spaces give depth 1. A tab also discards the spaces
    // counted before it, so two spaces and a tab are one level.
    for (; i < marker.size() && isSpaceOrTab(marker[i]); ++i) {
        // A tab, or every fourth space, is one level deeper.
        if (marker[i] == u'\t' || ++spaces == 4) {
            ++out.depth;
            spaces = 0;
        }
    }
    size_t end = i;
    while (end < marker.size() && !isSpaceOrTab(marker[end])) ++end;
    // A marker made of nothing but blanks has no symbol to style.
    if (end == i) return std::nullopt;
    const std::u16string_view token = marker.substr(i, end - i);
    out.isUnordered = token == u"-" || token == u"+" || token == u"*";
    out.display = out.isUnordered ? std::u16string(u"\u2022") : std::u16string(token);
    // The blanks after the symbol stay in the display text, because its measured width sets the
    // indent of wrapped lines.
    out.display += marker.substr(end);
    out.symbol = {m.location + static_cast<int64_t>(i), static_cast<int64_t>(end - i)};
    return out;
}

// Needs "[", a known state character and "]" at the start of the content, with all three inside
// both the span and the text.
std::optional<MarkdownStyler::TaskBox> MarkdownStyler::taskBox(const MarkdownSpan& span, std::u16string_view text) {
    const int64_t c = span.contentRange.location;
    if (c < 0 || c + 3 > span.range.end() || c + 3 > static_cast<int64_t>(text.size())) return std::nullopt;
    if (text[static_cast<size_t>(c)] != u'[' || text[static_cast<size_t>(c + 2)] != u']') return std::nullopt;
    const auto state = MarkdownTaskStates::fromMarker(text[static_cast<size_t>(c + 1)]);
    if (!state) return std::nullopt;
    return TaskBox{{c, 3}, *state};
}

// The kern that makes a character as wide as a space: with a space of 4 and an "x" of 8 it is -4.
// Closed boxes then line up with open ones.
double MarkdownStyler::stateKern(char16_t character, const ui::Font& font) {
    return font.width(u" ") - font.width(std::u16string_view(&character, 1));
}

MarkdownStyler::TaskBox MarkdownStyler::repeatProgress(const TaskBox& box, std::u16string_view text) const {
    if (!drawsRepeatProgress || box.state != MarkdownTaskState::open) return box;
    const Utf16Range line = platform::lineRange(text, box.range);
    // A plain search for "(@" spares lines without a reminder the cost of parsing tokens.
    if (platform::findLiteral(text, u"(@", line).isNotFound()) return box;
    const auto tokens = MarkdownReminder::tokens(text, line);
    // The line must hold exactly one reminder token, and it must parse; otherwise the box stays as
    // written.
    if (tokens.size() != 1 || !tokens.front().reminder) return box;
    const auto date = tokens.front().reminder->uncheckDate(now ? now() : Date::now(), platform::Calendar::current());
    if (!date) return box;
    // Passes on the date at which the box opens again.
    if (onRepeatProgressChange) onRepeatProgressChange(*date);
    return {box.range, MarkdownTaskState::done};
}

void MarkdownStyler::applyBullet(Pass& pass, const MarkdownSpan& span) {
    const auto marker = listMarker(span, pass.text);
    if (!marker) return;
    std::optional<TaskBox> box = taskBox(span, pass.text);
    if (box) box = repeatProgress(*box, pass.text);
    // Depths 0, 1 and 2 give 14, 28 and 56.
    const double indent = marker->depth == 0 ? 14 : marker->depth * 28.0;
    // Both ends count, so a cursor right after "]" still shows the source.
    const bool revealed = box && marker->symbol.location <= pass.cursor && pass.cursor <= box->range.end();
    const bool folded = box && !revealed;
    // A folded box is measured as an open one, since its state character is kerned to the width of
    // a space.
    const double measured =
        pass.baseFont.width(folded ? std::u16string_view(u"[ ] ") : std::u16string_view(marker->display));

    pass.add(AttributeKey::paragraphStyle(),
             look::paragraph(bodyLineSpacing(), 14, indent + measured, theme_.listSpacing, theme_.listSpacing),
             span.range);
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), marker->symbol);
    const Utf16Range first = span.markerRanges.front();
    if (marksSyntax && first.length > 0) {
        Utf16Range syntax = first;
        // A folded box belongs to the hidden syntax, along with one space after it. In "- [ ] a"
        // at the start of the text the range grows from 0-2 to 0-6.
        if (folded) {
            int64_t end = box->range.end();
            if (end < static_cast<int64_t>(pass.text.size()) && pass.text[static_cast<size_t>(end)] == u' ') ++end;
            syntax = platform::rangeFromBounds(first.location, std::max(first.end(), end));
        }
        pass.add(keys::markdownSyntax(), true, syntax);
        pass.add(keys::markdownLinePrefix(), true, syntax);
    }
    if (!box) {
        if (!marker->isUnordered) return;
        pass.add(keys::markdownBullet(), true, marker->symbol);
        return;
    }
    if (MarkdownTaskStates::isClosed(box->state)) {
        // The task's text: after the box and its blanks, without trailing blanks.
        int64_t start = box->range.end();
        const int64_t limit = std::min<int64_t>(static_cast<int64_t>(pass.text.size()), span.contentRange.end());
        while (start < limit && isSpaceOrTab(pass.text[static_cast<size_t>(start)])) ++start;
        int64_t end = limit;
        while (end > start && isBlank(pass.text[static_cast<size_t>(end - 1)])) --end;
        // A task with no text after its box has nothing to strike through.
        if (end > start) {
            const Utf16Range done = platform::rangeFromBounds(start, end);
            pass.add(AttributeKey::strikethroughStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), done);
            pass.add(AttributeKey::strikethroughColor(), ui::SystemColors::secondaryLabel(), done);
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), done);
        }
    }
    if (revealed) return;
    // Starts at the symbol, not the marker, so the blanks in front keep their width and still
    // indent nested items.
    const Utf16Range beforeBox = platform::rangeFromBounds(marker->symbol.location, box->range.location);
    pass.add(AttributeKey::font(), look::tinyFont(), beforeBox);
    pass.add(AttributeKey::foregroundColor(), look::clear(), beforeBox);
    pass.add(keys::markdownCheckbox(), std::string(MarkdownTaskStates::rawValue(box->state)), box->range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), box->range);
    if (box->state != MarkdownTaskState::open) {
        // Read from the text, not from the box state. A repeating task drawn as done still has a
        // space here, and its kern comes out as 0.
        const char16_t state = pass.text[static_cast<size_t>(box->range.location + 1)];
        pass.add(AttributeKey::kern(), stateKern(state, pass.baseFont), {box->range.location + 1, 1});
    }
    if (checkboxPadding_) pass.add(AttributeKey::kern(), *checkboxPadding_, {box->range.location + 2, 1});
}

}  // namespace tovu
