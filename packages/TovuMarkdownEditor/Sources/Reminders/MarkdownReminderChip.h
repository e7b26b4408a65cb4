#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuPlatform/base/Date.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/Attributes.h"

#include <optional>
#include <string>

namespace tovu {

namespace platform {
class Calendar;
}

// The chip drawn in place of a folded reminder token, the value of markdownReminder. Immutable;
// equal only to itself, so each folded token is its own run even beside an equal one.
//
// Labels are kept in one process-wide cache keyed by the reminder, the year of `now` and the
// checked day (the wording depends on `now` only through its year); the cache is emptied whole
// when it holds more than 512 labels before an insertion. `label` is safe on any thread: the
// lock is held for the lookup and the insertion only, never while a label is worded.
class MarkdownReminderChip : public ui::AttributeObject {
public:
    MarkdownReminderChip(MarkdownReminder reminder, std::string label, ui::Font font);

    const MarkdownReminder& reminder() const { return reminder_; }
    const std::string& label() const { return label_; }
    // The font of the text the chip stands in.
    const ui::Font& font() const { return font_; }
    // The chip's label font: the system font at 0.88 of font()'s size, medium, same backend.
    ui::Font labelFont() const;
    // The label's width in labelFont(), rounded up, plus 16.
    double width() const { return width_; }

    // The chip text: "✓ " and the checked day when one is given; else "Snoozed to " and the
    // snooze moment, or the next open day; then "  ↻ " and the repeat's short title.
    static std::string label(const MarkdownReminder& reminder, std::optional<MarkdownReminder::Day> checked, Date now,
                             const platform::Calendar& calendar);
    // The short name of a repeat: "Daily", "Mon, Wed", "Monthly, 2nd Tue", "Every 2 weeks ...".
    static std::string shortTitle(const MarkdownReminder::Recurrence& recurrence);
    // How many labels the cache holds (for tests).
    static size_t cachedLabelCount();

private:
    MarkdownReminder reminder_;
    std::string label_;
    ui::Font font_;
    double width_;
};

}  // namespace tovu
