#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A reminder as it stands in note text: one token "(@day [time][, repeat][, done day][, snoozed
// to moment])". This is the reading side the inline scanner validates tokens with, and the writer
// that produces the same text back.
namespace tovu {

struct MarkdownReminder {
    struct Day {
        int64_t year = 1, month = 1, day = 1;
        // None outside 1...9999, 1...12 and the length of the month.
        static std::optional<Day> make(int64_t year, int64_t month, int64_t day);
        std::string iso() const;  // "%04d-%02d-%02d"
        friend auto operator<=>(const Day&, const Day&) = default;
    };

    struct Time {
        int64_t hour = 0, minute = 0;
        static std::optional<Time> make(int64_t hour, int64_t minute);
        // "14:30", "9:30", "9:30 am", "12:00 PM": an hour of one or two digits, two for the minute.
        static std::optional<Time> parse(std::string_view text);
        std::string iso() const;  // "%02d:%02d"
        // "%02d:%02d", or "%d:%02d AM/PM" on the 12-hour clock.
        std::string written(bool twelveHour) const;
        friend auto operator<=>(const Time&, const Time&) = default;
    };

    struct Moment {
        Day day;
        std::optional<Time> time;
        // "YYYY-MM-DD" with an optional time after single spaces.
        static std::optional<Moment> parse(std::string_view text);
        std::string written(bool twelveHour) const;
        friend bool operator==(const Moment&, const Moment&) = default;
    };

    enum class Weekday { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

    struct Recurrence {
        struct Daily { int64_t every = 1; friend bool operator==(const Daily&, const Daily&) = default; };
        struct Weekdays { friend bool operator==(const Weekdays&, const Weekdays&) = default; };
        struct Weekly {
            int64_t every = 1;
            std::vector<Weekday> on;
            friend bool operator==(const Weekly&, const Weekly&) = default;
        };
        struct Monthly {
            int64_t every = 1;
            std::optional<int64_t> day;
            friend bool operator==(const Monthly&, const Monthly&) = default;
        };
        struct MonthlyWeekday {
            int64_t every = 1;
            int64_t ordinal = 1;  // 1...4, or -1 for the last
            Weekday weekday = Weekday::monday;
            friend bool operator==(const MonthlyWeekday&, const MonthlyWeekday&) = default;
        };
        struct Yearly { int64_t every = 1; friend bool operator==(const Yearly&, const Yearly&) = default; };

        std::variant<Daily, Weekdays, Weekly, Monthly, MonthlyWeekday, Yearly> rule;

        // "every day", "every 2 weeks on Mon, Thu", "every month on the 15th",
        // "every month on the last Friday", "every year", "every weekday"; any case.
        static std::optional<Recurrence> parse(std::string_view phrase);
        // The phrase the parser reads back.
        std::string description() const;
        // "1st", "2nd", "3rd", "4th", "11th", "21st".
        static std::string ordinalNumber(int64_t n);

        friend bool operator==(const Recurrence&, const Recurrence&) = default;
    };

    Day day;
    std::optional<Time> time;
    std::optional<Recurrence> recurrence;
    std::optional<Day> done;
    std::optional<Moment> snooze;

    static constexpr std::string_view doneMarker = ", done ";

    // A whole token, "(@" through ")".
    static std::optional<MarkdownReminder> parse(std::string_view token);
    // The text between "(@" and ")".
    static std::optional<MarkdownReminder> parseInner(std::string_view inner);
    // The token text; a done day is written only beside a repeat.
    std::string markdown(bool twelveHour) const;

    friend bool operator==(const MarkdownReminder&, const MarkdownReminder&) = default;
};

namespace MarkdownWeekdays {
std::string_view name(MarkdownReminder::Weekday day);       // "Monday"
std::string_view shortName(MarkdownReminder::Weekday day);  // "Mon"
// A word of at least three letters that begins a day's name, any case: "tues", "thurs", "Sun".
std::optional<MarkdownReminder::Weekday> named(std::string_view word);
}  // namespace MarkdownWeekdays

}  // namespace tovu
