// The four changes to a reminder on a note line, each as one text edit.
#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"

#include "TovuPlatform/text/Utf.h"

namespace tovu {
namespace {

using platform::Utf16Range;
using Edit = MarkdownReminder::Edit;
using Change = MarkdownReminderLine::Change;

// Line breaks do not count, so trimming spaces around a token cannot join two lines.
bool isSpaceAroundToken(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Strips line breaks from both ends, which a line's range may still include, and leaves spaces
// alone. The result is a view into the given text, not a copy.
std::u16string_view withoutLineEndings(std::u16string_view text) {
    const auto ending = [](char16_t unit) {
        return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
    };
    while (!text.empty() && ending(text.front())) text.remove_prefix(1);
    while (!text.empty() && ending(text.back())) text.remove_suffix(1);
    return text;
}

// The one character inside the first of the boxes that occurs in the line, replaced.
std::optional<Edit> boxEdit(std::u16string_view text, Utf16Range line, std::initializer_list<std::u16string_view> boxes,
                            std::u16string_view replacement) {
    // The order of the list decides, not the position in the line: with [ ] listed before [/], a [
    // ] further right still wins. The +1 steps over the bracket, so a box found at 2 gives the
    // range {3, 1}.
    for (const auto box : boxes) {
        const auto found = platform::findLiteral(text, box, line);
        if (!found.isNotFound()) return Edit{{found.location + 1, 1}, std::u16string(replacement)};
    }
    return std::nullopt;
}

// Takes the clock style from the old token, so an edit does not switch the way times are written
// in the note.
std::u16string written(const MarkdownReminder& reminder, std::u16string_view oldToken) {
    return platform::toUTF16(reminder.markdown(MarkdownReminder::clockStyle(platform::toUTF8(oldToken))));
}

}  // namespace

std::string_view Change::actionName() const {
    switch (kind) {
        case Kind::replace:
            return "Change Reminder";
        case Kind::complete:
            return "Complete Reminder";
        case Kind::reopen:
            return "Mark Reminder Not Done";
        case Kind::remove:
            return "Remove Reminder";
    }
    return "Change Reminder";
}

std::optional<Edit> MarkdownReminderLine::edit(const Change& change, Utf16Range tokenRange, std::u16string_view text,
                                               Date now, const platform::Calendar& calendar) {
    // Offsets count UTF-16 units of this exact text. A range that does not fit ends here, before
    // the substring and index accesses below rely on it.
    if (tokenRange.location < 0 || tokenRange.length < 0 || tokenRange.end() > static_cast<int64_t>(text.size())) {
        return std::nullopt;
    }
    const Utf16Range line = platform::lineRange(text, tokenRange);
    const std::u16string_view tokenText = platform::substring(text, tokenRange);
    switch (change.kind) {
        case Change::Kind::replace:
            if (!change.reminder) return std::nullopt;
            return Edit{tokenRange, written(*change.reminder, tokenText)};
        case Change::Kind::complete: {
            const auto tokens = MarkdownReminder::tokens(text, line);
            // A line whose only token repeats is moved on through ticked() and its box stays as it
            // is. With several tokens, or when ticked() gives nothing, the box is ticked instead.
            if (tokens.size() == 1 && tokens[0].reminder && tokens[0].reminder->recurrence) {
                if (const auto ticked = tokens[0].reminder->ticked(now, calendar)) {
                    return Edit{tokens[0].range, written(*ticked, platform::substring(text, tokens[0].range))};
                }
            }
            return boxEdit(text, line, {u"[ ]", u"[/]"}, u"x");
        }
        case Change::Kind::reopen: {
            const auto reminder = MarkdownReminder::parse(platform::toUTF8(tokenText));
            if (!reminder) return std::nullopt;
            // Without a recurrence the done state is in the box, so the token stays untouched and
            // only the box is cleared.
            if (!reminder->recurrence) return boxEdit(text, line, {u"[x]", u"[X]", u"[-]"}, u" ");
            auto unticked = reminder->unticked();
            if (!unticked) return std::nullopt;
            // On a plain line the open state lives in the token alone: a done day before the start
            // keeps the first occurrence open. Before 0001-01-01 there is no such day, and a token
            // naming one would not parse, so it is left out there.
            const auto split = splitMarker(withoutLineEndings(platform::substring(text, line)));
            // For example, a plain line with the day 2025-03-10 gets the done day 2025-03-09. A
            // task line, or a reminder that still has a done day, is written just as unticked()
            // gave it.
            if (!split.task && !unticked->done) unticked->done = unticked->day.adding(-1);
            return Edit{tokenRange, written(*unticked, tokenText)};
        }
        case Change::Kind::remove: {
            // Walks back over the spaces before the token, but not past the line start, so that
            // removing a token in mid-line leaves one gap: "Call (@2025-03-10) Ann" becomes "Call
            // Ann".
            int64_t before = tokenRange.location;
            while (before > line.location && isSpaceAroundToken(text[static_cast<std::size_t>(before - 1)])) --before;
            std::u16string lead(platform::substring(text, {line.location, before - line.location}));
            lead += u'x';
            if (splitMarker(lead).rest == u"x") {
                // In this case the spaces after the token go and those before it stay, the reverse
                // of the return further down.
                int64_t after = tokenRange.end();
                while (after < line.end() && isSpaceAroundToken(text[static_cast<std::size_t>(after)])) ++after;
                return Edit{{tokenRange.location, after - tokenRange.location}, u""};
            }
            return Edit{{before, tokenRange.end() - before}, u""};
        }
    }
    return std::nullopt;
}

std::optional<Edit> MarkdownReminderLine::edit(const Change& change, std::u16string_view text, Date now,
                                               const platform::Calendar& calendar) const {
    // The text may differ from the one this line was read from, so the line is located afresh and
    // its token looked up literally inside it. If either fails there is no edit.
    const auto located = locateCurrent(text);
    if (!located) return std::nullopt;
    const auto found = platform::findLiteral(text, platform::toUTF16(located->line.token), located->range);
    if (found.isNotFound()) return std::nullopt;
    const bool repeats = located->line.reminder.recurrence.has_value();
    const auto state = located->line.task;
    // The state is empty on a line without a task. Completing is refused for a done task, and for
    // a plain line whose reminder does not repeat, which has neither a box to tick nor an
    // occurrence to move on.
    if (change.kind == Change::Kind::complete && (state == Task::done || (!state && !repeats))) return std::nullopt;
    // A repeating reminder passes whatever its box says, because its done state can live in the
    // token; the other edit() then decides through unticked().
    if (change.kind == Change::Kind::reopen && !repeats && state != Task::done) return std::nullopt;
    return edit(change, found, text, now, calendar);
}

std::optional<Edit> MarkdownReminderLine::completionEdit(std::u16string_view text, Date now,
                                                         const platform::Calendar& calendar) const {
    return edit(Change::complete(), text, now, calendar);
}

// Works out the line as completing would leave it, paired with the change that takes this back. No
// text is read or edited here. The change belongs to the returned line, not to this one.
std::optional<MarkdownReminderLine::CompletionUndo> MarkdownReminderLine::completionUndo(
    Date now, const platform::Calendar& calendar) const {
    if (reminder.recurrence) {
        const auto ticked = reminder.ticked(now, calendar);
        if (!ticked) return std::nullopt;
        MarkdownReminderLine after = *this;
        after.reminder = *ticked;
        // edit() searches for the token literally, so it has to be spelled as the completion wrote
        // it, clock style included.
        after.token = ticked->markdown(MarkdownReminder::clockStyle(token));
        return CompletionUndo{std::move(after), Change::replace(reminder)};
    }
    if (task == Task::open) {
        MarkdownReminderLine after = *this;
        // The token does not change here, only the task state, so reopening the box is enough to
        // undo it.
        after.task = Task::done;
        return CompletionUndo{std::move(after), Change::reopen()};
    }
    return std::nullopt;
}

}  // namespace tovu
