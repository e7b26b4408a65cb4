/*
 * Styles footnotes, tags and reminders. A folded footnote or reminder keeps its characters in the
 * storage but hides them, hangs a drawn object on them by attribute, and kerns the last character
 * so the line leaves room for that object. Footnotes are written through the pass, which clips
 * each range; tags and reminders write to the storage directly and so clip their own.
 */
#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

// A location outside the text, including one just past its end, gives the fallback instead of
// reading the storage.
ui::Font fontAt(const ui::TextStorage& storage, int64_t location, const ui::Font& fallback) {
    if (location >= 0 && location < storage.length())
        if (auto value = storage.attribute(AttributeKey::font(), location))
            if (const auto* font = value->get<ui::Font>()) return *font;
    return fallback;
}

// Unlike fontAt this does not check the location, so callers must pass one inside the text. No
// kern counts as 0.
double kernAt(const ui::TextStorage& storage, int64_t location) {
    auto value = storage.attribute(AttributeKey::kern(), location);
    return value ? value->number().value_or(0) : 0;
}

// The width of one unit in the font it now has.
double unitWidth(const ui::TextStorage& storage, int64_t location, const ui::Font& fallback) {
    const char16_t unit = storage.characterAt(location);
    return fontAt(storage, location, fallback).width(std::u16string_view(&unit, 1));
}

}  // namespace

void MarkdownStyler::applyFootnote(Pass& pass, const MarkdownSpan& span) {
    // A footnote that is not folded stays readable as source, with just its markers dimmed.
    const auto folded = foldedFootnote(span, pass.cursor);
    if (!folded) {
        for (const Utf16Range& m : span.markerRanges)
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), m);
        return;
    }
    const auto& [entry, r] = *folded;
    // Read before the hidden font is written over the range; afterwards the mark would be given
    // that font instead of the text's.
    const ui::Font font = pass.fontAt(r.location);
    auto mark = std::make_shared<MarkdownFootnoteMark>(std::to_string(entry.number), font);
    pass.add(keys::markdownFootnote(), mark, r);
    pass.add(AttributeKey::font(), look::hiddenFont(), r);
    pass.add(AttributeKey::foregroundColor(), look::clear(), r);
    if (entry.text && !entry.text->empty()) pass.add(AttributeKey::toolTip(), *entry.text, r);
    const int64_t last = r.end() - 1;
    // Must follow the hidden font, since unitWidth measures with the font now in the storage. For
    // a mark 7 wide and a last character 0.1 wide the kern is 6.9, so together they take 7.
    pass.add(AttributeKey::kern(), mark->width() - unitWidth(pass.storage, last, pass.baseFont), {last, 1});
    if (marksSyntax && r.length > 0) pass.add(keys::markdownSyntax(), true, r);
}

void MarkdownStyler::applyTagPresentation(ui::TextStorage& storage, const std::string& name, Utf16Range range) const {
    range = platform::clampedRange(range, storage.string());
    storage.addAttribute(AttributeKey::foregroundColor(), ui::SystemColors::controlAccent(), range);
    storage.addAttribute(keys::markdownTag(), name, range);
    if (range.length > 0) {
        const int64_t last = range.end() - 1;
        // Adds to the kern already there, so a heading's tightening survives: -0.45 becomes 8.55.
        // Two runs with no reset between them would add 18.
        storage.addAttribute(AttributeKey::kern(), kernAt(storage, last) + 9, {last, 1});
    }
    // The gap before a tag is carried by the character in front of it, which lies outside the
    // range. A tag at the start of the text has none.
    if (range.location > 0) {
        const int64_t before = range.location - 1;
        storage.addAttribute(AttributeKey::kern(), kernAt(storage, before) + 3, {before, 1});
    }
}

// Reached by invalid reminders and by valid ones that foldReminder declined to fold.
void MarkdownStyler::applyReminderPresentation(ui::TextStorage& storage, bool isValid, Utf16Range range) const {
    range = platform::clampedRange(range, storage.string());
    if (range.length <= 0) return;
    if (isValid) {
        storage.addAttribute(AttributeKey::foregroundColor(), ui::SystemColors::systemOrange(), range);
        return;
    }
    storage.addAttribute(AttributeKey::foregroundColor(), ui::SystemColors::systemRed(), range);
    storage.addAttribute(AttributeKey::underlineStyle(), static_cast<int64_t>(0x101), range);
    storage.addAttribute(AttributeKey::underlineColor(), ui::SystemColors::systemRed(), range);
}

// Each false return comes before the first write, so the caller can fall back to
// applyReminderPresentation on untouched text.
bool MarkdownStyler::foldReminder(ui::TextStorage& storage, Utf16Range range, const ui::Font& baseFont) const {
    range = platform::clampedRange(range, storage.string());
    if (range.length < 2) return false;
    if (revealedReminder && revealsToken(range, *revealedReminder)) return false;
    const std::u16string token = storage.substring(range);
    // At least one unit must stand between "(@" and ")". For "(@abc)", six units long, the
    // substring below takes three units from index 2, "abc".
    if (token.size() <= 3 || token.compare(0, 2, u"(@") != 0 || token.back() != u')') return false;
    const auto reminder =
        MarkdownReminder::parseInner(platform::toUTF8(std::u16string_view(token).substr(2, token.size() - 3)));
    if (!reminder) return false;
    const ui::Font font = fontAt(storage, range.location, baseFont);
    // One moment serves the progress test, the reopening date and the label, so they cannot
    // disagree across midnight.
    const Date moment = now ? now() : Date::now();
    const platform::Calendar calendar = platform::Calendar::current();
    std::optional<MarkdownReminder::Day> checked;
    if (drawsRepeatProgress && reminder->recurrence && reminder->done) {
        const auto occurrence = reminder->occurrenceOnOrBefore(*reminder->done);
        const auto today = MarkdownReminder::Day::from(moment, calendar);
        // The done day counts for the occurrence it belongs to, and only until that day is past:
        // an occurrence on day 98 still shows as checked on day 98 but not on day 99.
        if (occurrence && occurrence->daysSinceEpoch() >= today.daysSinceEpoch()) {
            if (auto reopens = reminder->uncheckDate(moment, calendar); reopens && onRepeatProgressChange)
                onRepeatProgressChange(*reopens);
            checked = occurrence;
        }
    }
    auto chip = std::make_shared<MarkdownReminderChip>(
        *reminder, MarkdownReminderChip::label(*reminder, checked, moment, calendar), font);
    storage.addAttribute(keys::markdownReminder(), chip, range);
    storage.addAttribute(AttributeKey::font(), look::hiddenFont(), range);
    storage.addAttribute(AttributeKey::foregroundColor(), look::clear(), range);
    const int64_t last = range.end() - 1;
    // The closing parenthesis gets its real font back so its width is known. With a chip 80 wide
    // and a parenthesis 5 wide, a kern of 75 makes up the rest.
    storage.addAttribute(AttributeKey::font(), font, {last, 1});
    storage.addAttribute(AttributeKey::kern(), chip->width() - font.width(u")"), {last, 1});
    return true;
}

}  // namespace tovu
