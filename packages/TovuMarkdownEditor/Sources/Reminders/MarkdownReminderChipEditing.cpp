/*
 * Makes a reminder chip behave as one unit in the text and connects it to the reminder editor.
 * chipSpan() finds the token under an index, and the selection and deletion rules are built on it.
 * The two model functions start from the chip's reminder and share modelFor(), one for a line of
 * the note and one for a table cell; cellEdit() turns the model's change into a text edit.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/TextStorage.h"

namespace tovu {
namespace {

using platform::Utf16Range;
using Model = MarkdownReminderEditorModel;
namespace keys = MarkdownAttributeKeys;

// Null for an index outside the text, for a unit without the attribute and for a value of another
// type, so callers need only one test.
std::shared_ptr<MarkdownReminderChip> chipAt(int64_t index, const ui::TextStorage& text) {
    if (index < 0 || index >= text.length()) return nullptr;
    const auto value = text.attribute(keys::markdownReminder(), index);
    return value ? value->object<MarkdownReminderChip>() : nullptr;
}

std::shared_ptr<Model> modelFor(const MarkdownReminder& reminder, std::u16string_view line,
                                std::optional<MarkdownReminderLine::Task> task, MarkdownReminder::Time defaultTime,
                                const platform::Calendar& calendar, std::function<Date()> now) {
    // The title comes from the first reminder found in the line, and is empty when none is found.
    const auto found = MarkdownReminderLine::all(line);
    std::string title = found.empty() ? std::string() : found.front().title;
    // `now` is called here before it is moved into the model below, so it must hold a callable.
    const auto action = Model::doneActionForLine(task, reminder, now(), calendar);
    return std::make_shared<Model>(reminder, std::nullopt, task == MarkdownReminderLine::Task::open, defaultTime, true,
                                   action, std::move(title), calendar, std::move(now));
}

}  // namespace

std::optional<Utf16Range> MarkdownReminderChipEditing::chipSpan(int64_t index, const ui::TextStorage& text) {
    if (index < 0 || index >= text.length()) return std::nullopt;
    // The unit's own run first: off a chip (nearly always) nothing else is read. Only on one is the
    // chip's run looked up over the whole text (the run of the attribute's absence would span the
    // note), and then only the token's few units are read, never the whole line.
    const auto value = text.attribute(keys::markdownReminder(), index);
    if (!value || !value->object<MarkdownReminderChip>()) return std::nullopt;
    Utf16Range run;
    text.attribute(keys::markdownReminder(), index, &run, {0, text.length()});
    // Clipped to the line holding `index`: line breaks inside the run cut it as they cut the line
    // (a break typed into a token inherits its chip until the styler runs again).
    const std::u16string units = text.substring(run);
    // Works in coordinates relative to the run and shifts back at the end. With a run of 8 units
    // at 10, a line break at 13 and index 15, the relative index is 5, its line is units 4 to 8,
    // and the result is 14 to 18.
    const Utf16Range line = platform::lineRange(units, {index - run.location, 0});
    return line.shifted(run.location);
}

// Keeps a selection from cutting a chip. With a chip at 10 to 18, selecting 12 to 15 becomes 10 to
// 18, and 4 to 12 becomes 4 to 18.
Utf16Range MarkdownReminderChipEditing::adjustedSelection(Utf16Range selection, std::optional<Direction> direction,
                                                          const ui::TextStorage& text) {
    if (selection.isNotFound()) return selection;
    const int64_t location = selection.location;
    if (selection.length != 0) {
        int64_t start = location;
        if (const auto span = chipSpan(location, text); span && span->location < location) start = span->location;
        int64_t end = selection.end();
        if (end > 0) {
            // The end is exclusive, so the last selected unit is the one asked about; a selection
            // ending at 10, just before the chip, is not widened.
            if (const auto span = chipSpan(end - 1, text)) end = std::max(end, span->end());
        }
        return platform::rangeFromBounds(start, end);
    }
    const auto span = chipSpan(location, text);
    // A caret at the chip's start may stay. So may one at its end, because the unit looked up
    // there is already past the chip or begins the next one.
    if (!span || span->location >= location) return selection;
    if (direction == Direction::backward) return {span->location, 0};
    if (direction == Direction::forward) return {span->end(), 0};
    // Without a direction, as after a click, the nearer edge wins and a tie goes to the start: in
    // a chip at 10 to 18, a caret at 15 moves to 18 and one at 14 to 10.
    const bool endIsNearer = span->end() - location < location - span->location;
    return {endIsNearer ? span->end() : span->location, 0};
}

// Answers only for a caret that touches a chip on the side being deleted, and then gives the whole
// chip; nullopt leaves the deletion to the caller.
std::optional<Utf16Range> MarkdownReminderChipEditing::deletion(Utf16Range selection, Direction direction,
                                                                const ui::TextStorage& text) {
    if (selection.length != 0 || selection.isNotFound()) return std::nullopt;
    const int64_t location = selection.location;
    if (direction == Direction::forward) {
        const auto span = chipSpan(location, text);
        if (span && span->location == location) return span;
        return std::nullopt;
    }
    // Backspace removes what lies before the caret, so the unit before it is looked up. At the
    // start of the text that index is -1, which chipSpan() answers with nullopt.
    const auto span = chipSpan(location - 1, text);
    if (span && span->end() == location) return span;
    return std::nullopt;
}

Utf16Range MarkdownReminderChipEditing::deletionRange(Utf16Range span, std::u16string_view text) {
    // The remove change of a reminder line widens a token by the same blanks; it reads neither the
    // clock nor the calendar.
    static const platform::Calendar calendar = platform::Calendar::current();
    const auto edit = MarkdownReminderLine::edit(MarkdownReminderLine::Change::remove(), span, text, Date(), calendar);
    // Only the edit's range is used. Without an edit the bare token is deleted, with no blanks
    // around it.
    return edit ? edit->range : span;
}

std::shared_ptr<Model> MarkdownReminderChipEditing::editorModel(Utf16Range range, const ui::TextStorage& text,
                                                                MarkdownReminder::Time defaultTime,
                                                                const platform::Calendar& calendar,
                                                                std::function<Date()> now) {
    const auto chip = chipAt(range.location, text);
    if (!chip) return nullptr;
    // The range is clamped to the text before its line is looked up, since only its start has been
    // checked so far, by chipAt().
    const std::u16string line =
        text.substring(platform::lineRange(text.string(), platform::clampedRange(range, text.string())));
    const auto task = MarkdownReminderLine::splitMarker(line).task;
    return modelFor(chip->reminder(), line, task, defaultTime, calendar, std::move(now));
}

std::shared_ptr<Model> MarkdownReminderChipEditing::cellEditorModel(Utf16Range range, const ui::TextStorage& text,
                                                                    const std::vector<std::u16string>& row,
                                                                    MarkdownReminder::Time defaultTime,
                                                                    const platform::Calendar& calendar,
                                                                    std::function<Date()> now) {
    const auto chip = chipAt(range.location, text);
    if (!chip) return nullptr;
    // Joins the cells into one table line, so that modelFor() finds the title as it would in the
    // note: the cells "Pay" and "Rent" give "| Pay | Rent |".
    std::u16string line = u"| ";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += u" | ";
        line += row[i];
    }
    line += u" |";
    // A table row is passed without a task state, so the model is not told of an open task.
    return modelFor(chip->reminder(), line, std::nullopt, defaultTime, calendar, std::move(now));
}

std::optional<MarkdownReminder::Edit> MarkdownReminderChipEditing::cellEdit(const Model& model,
                                                                            std::u16string_view token, Utf16Range span,
                                                                            std::u16string_view text, Date now,
                                                                            const platform::Calendar& calendar) {
    // The bounds are checked before the substring is taken.
    if (span.location < 0 || span.length < 0 || span.end() > static_cast<int64_t>(text.size())) return std::nullopt;
    // The span was recorded earlier and the text may have changed since; unless exactly the same
    // token still stands there, nothing is edited.
    if (platform::substring(text, span) != token) return std::nullopt;
    const auto change = model.change();
    // A model without a change gives no edit, which the caller sees as the same nullopt as a token
    // that has moved.
    if (!change) return std::nullopt;
    return MarkdownReminderLine::edit(*change, span, text, now, calendar);
}

}  // namespace tovu
