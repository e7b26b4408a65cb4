#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Reminders/MarkdownReminderEditorModel.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::ui {
class TextStorage;
}

namespace tovu {

// The rules that keep a folded reminder token whole: the caret never rests inside it, a selection
// that cuts into it grows to cover it, one delete key next to it removes it, and the popover's model
// is built from it. A chip span is the longest run, inside one line, of units carrying the same
// MarkdownReminderChip object under markdownReminder (equal chips of neighbouring tokens are
// different objects, so they stay two spans).
//
// Pure functions of their arguments over a storage the styler has folded, shared by the note's
// text view and the table cells' views. Positions are UTF-16 units; a position or range that does
// not fit the text gives none or the input unchanged, never a range outside the text. Nothing here
// changes the storage. Main thread, as every reader of a live storage.
struct MarkdownReminderChipEditing {
    enum class Direction { backward, forward };

    // The chip span holding the unit at `index`; none outside 0..<length or off a chip.
    static std::optional<platform::Utf16Range> chipSpan(int64_t index, const ui::TextStorage& text);

    // The selection to make instead of `selection` so that no chip is cut. A real selection grows
    // to whole chips at both ends. A caret inside a chip goes to its start (`backward`), its end
    // (`forward`) or the nearer end without a direction, a tie going to the start; a caret at a
    // chip's first unit is not inside it. A not-found location is given back unchanged.
    static platform::Utf16Range adjustedSelection(platform::Utf16Range selection, std::optional<Direction> direction,
                                                  const ui::TextStorage& text);

    // The chip one delete key removes whole: with a caret right before a chip (`forward`) or right
    // after one (`backward`); none for a real selection or anywhere else.
    static std::optional<platform::Utf16Range> deletion(platform::Utf16Range selection, Direction direction,
                                                        const ui::TextStorage& text);

    // The range one delete key removes for the chip `span` of `text`: the blanks before it on its
    // line go with it, unless only indentation and list, quote or task markers stand before it, in
    // which case the blanks after it go instead, so the words that follow meet the markers.
    static platform::Utf16Range deletionRange(platform::Utf16Range span, std::u16string_view text);

    // The popover's model for the chip at `range.location` of a note: the line's title, whether
    // it is an open task and the done action for its box. None off a chip. `now` is asked afresh
    // each time the model needs the instant.
    static std::shared_ptr<MarkdownReminderEditorModel> editorModel(
        platform::Utf16Range range, const ui::TextStorage& text, MarkdownReminder::Time defaultTime,
        const platform::Calendar& calendar = platform::Calendar::current(), std::function<Date()> now = &Date::now);

    // The same for a chip inside a table cell whose row holds the cell texts `row`: the title is
    // the whole row's, and the line counts as one without a task box.
    static std::shared_ptr<MarkdownReminderEditorModel> cellEditorModel(
        platform::Utf16Range range, const ui::TextStorage& text, const std::vector<std::u16string>& row,
        MarkdownReminder::Time defaultTime, const platform::Calendar& calendar = platform::Calendar::current(),
        std::function<Date()> now = &Date::now);

    // The edit of a cell's `text` that applies what the popover decided for the token captured as
    // `token` at `span` when it opened; none when the span no longer holds that token, when
    // nothing is to change or the user chose to edit the token as text.
    static std::optional<MarkdownReminder::Edit> cellEdit(
        const MarkdownReminderEditorModel& model, std::u16string_view token, platform::Utf16Range span,
        std::u16string_view text, Date now = Date::now(),
        const platform::Calendar& calendar = platform::Calendar::current());
};

}  // namespace tovu
