#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One reminder as found on a note line: the parsed token, a title made from the rest of the line,
// the line's number, the token as written and the state of the line's task box; and the four
// changes a user makes to it, each computed as one text edit of the note.
//
// Lines end at LF, CR, CR LF, U+0085, U+2028 and U+2029 (the terminator belongs to the line), and
// every line counts for the numbering, the same way when listing and when finding a line again.
// Positions are UTF-16 units. Everything here is a pure function of its arguments; nothing fails
// loudly: a line or token that is not found, or a change that does not apply, gives none and the
// caller leaves the text alone.
namespace tovu {

struct MarkdownReminderLine {
    enum class Task { open, done };
    static std::string_view rawValue(Task task);  // "open", "done"

    MarkdownReminder reminder;
    std::string title;
    int64_t line = 0;
    std::string token;  // exactly as written, "(@" through ")"
    std::optional<Task> task;

    // Every reminder of a note in text order, leaving out fenced code and "$$" blocks.
    static std::vector<MarkdownReminderLine> all(std::u16string_view text);

    // Quote markers, a list marker and a task box after it, split off one line's text (without
    // its terminator): the task state (done for a done or cancelled box) and the rest.
    struct MarkerSplit {
        std::optional<Task> task;
        std::u16string_view rest;
    };
    static MarkerSplit splitMarker(std::u16string_view line);

    // The record's line in a text that may have changed since it was read: the line that lists
    // the same token, title and task nearest the recorded number (terminator included).
    std::optional<platform::Utf16Range> locate(std::u16string_view text) const;
    // The same, and for a repeating reminder whose token was rewritten (done or snooze moved),
    // the nearest line with the same title, task, start and rule, with the record as it now reads.
    struct Located;
    std::optional<Located> locateCurrent(std::u16string_view text) const;
    // The located line without its trailing CR and LF.
    std::optional<platform::Utf16Range> lineRange(std::u16string_view text) const;

    struct Change {
        enum class Kind { complete, reopen, replace, remove };
        Kind kind = Kind::complete;
        std::optional<MarkdownReminder> reminder;  // for `replace`

        static Change complete() { return {Kind::complete, std::nullopt}; }
        static Change reopen() { return {Kind::reopen, std::nullopt}; }
        static Change replace(MarkdownReminder reminder) { return {Kind::replace, std::move(reminder)}; }
        static Change remove() { return {Kind::remove, std::nullopt}; }
        // The undo menu's name: "Change Reminder", "Complete Reminder", "Mark Reminder Not Done",
        // "Remove Reminder".
        std::string_view actionName() const;
        friend bool operator==(const Change&, const Change&) = default;
    };

    // The edit for a change of the token at `tokenRange`. A rewritten token keeps the clock its
    // text was written in.
    static std::optional<MarkdownReminder::Edit> edit(const Change& change, platform::Utf16Range tokenRange,
                                                      std::u16string_view text, Date now,
                                                      const platform::Calendar& calendar);
    // The edit for a change of this record, found again in the current text; a change that
    // would do nothing (completing a done line, reopening an open one-off) gives none.
    std::optional<MarkdownReminder::Edit> edit(const Change& change, std::u16string_view text, Date now,
                                               const platform::Calendar& calendar) const;
    std::optional<MarkdownReminder::Edit> completionEdit(std::u16string_view text, Date now,
                                                         const platform::Calendar& calendar) const;
    // How the record reads once completed and the change that undoes the completion, without
    // the text, so a list can update at once and offer undo.
    struct CompletionUndo;
    std::optional<CompletionUndo> completionUndo(Date now, const platform::Calendar& calendar) const;

    friend bool operator==(const MarkdownReminderLine&, const MarkdownReminderLine&) = default;
};

struct MarkdownReminderLine::Located {
    platform::Utf16Range range;  // the line, terminator included
    MarkdownReminderLine line;   // the record as the line now reads
};

struct MarkdownReminderLine::CompletionUndo {
    MarkdownReminderLine after;
    Change undo;
};

// {"reminder", "title", "line", "token", "task"}; "task" only when present.
void to_json(nlohmann::json& json, const MarkdownReminderLine& line);
void from_json(const nlohmann::json& json, MarkdownReminderLine& line);

}  // namespace tovu
