#pragma once

#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reminders of many notes sorted into the sections overdue, today, upcoming, past and
// completed, each entry with the day and time it shows, whether that comes from a snooze and
// whether it shows ticked, ordered inside its section; and the short due text of an entry. Pure
// and stateless; the host collects the notes' reminder lines and shows the result. Notes are named
// by their identifier's textual form, which entries carry as `noteID`.
namespace tovu {

struct MarkdownReminderAgenda {
    enum class Section { overdue, today, upcoming, past, completed };
    static constexpr std::array<Section, 5> allCases{Section::overdue, Section::today, Section::upcoming, Section::past,
                                                     Section::completed};
    static std::string_view rawValue(Section section);  // "overdue" ...
    static std::string_view title(Section section);     // "Overdue" ...
    static std::optional<Section> fromRawValue(std::string_view raw);

    struct Item {
        std::string noteID;
        MarkdownReminderLine line;
        MarkdownReminder::Day day;
        std::optional<MarkdownReminder::Time> time;
        Section section = Section::upcoming;
        bool isSnoozed = false;
        bool isChecked = false;

        // note "#" line "#" token: changes when the token text does.
        std::string id() const;
        // note "#" line: the line, whatever its token says.
        std::string place() const;
        bool repeats() const { return line.reminder.recurrence.has_value(); }
        // An open box, or a repeating reminder on a line without one.
        bool canComplete() const;
        MarkdownReminder::Moment occurrence() const { return {day, time}; }
        Item showingChecked() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Note {
        std::string id;
        std::vector<MarkdownReminderLine> reminders;
    };

    struct SectionItems {
        Section section = Section::today;
        std::vector<Item> items;
        friend bool operator==(const SectionItems&, const SectionItems&) = default;
    };

    // The non-empty sections in the order of `allCases`. Lines with a ticked box are listed (in
    // `completed`) only when `includingCompleted`. `defaultTime` does not change the result: untimed
    // entries order as 00:00 of their day.
    static std::vector<SectionItems> sections(const std::vector<Note>& notes, Date now,
                                              MarkdownReminder::Time defaultTime, bool includingCompleted,
                                              const platform::Calendar& calendar);

    // "Yesterday", "Today", "Tomorrow" or the date in the current locale (weekday, month and day in
    // this year, month, day and year otherwise), then ", " and the short time when the entry has one.
    static std::string dueText(const Item& item, Date now, const platform::Calendar& calendar);
};

}  // namespace tovu
