#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A reminder as it stands in note text: one token "(@day [time][, repeat][, done day][, snoozed
// to moment])". This is the reading side the inline scanner validates tokens with, and the writer
// that produces the same text back, the finder of tokens in a text, the JSON form, and the date
// arithmetic over a reminder (day numbers, occurrences, due tests, fire dates, ticking, snoozing).
//
// Days step as integer day numbers from 1970-01-01 on the proleptic Gregorian calendar; a
// `Calendar` is asked only to turn a `Date` into a day and a day with a time of day into a
// `Date`, always on the Gregorian calendar in its zone, whatever calendar the locale prefers.
// Values read from JSON or built in code may lie outside the text form's ranges: such a rule or
// start day has no occurrences, and no operation yields a day after 9999-12-31; the writer still
// writes them and the parser still rejects what it wrote. All functions are pure and safe on any
// thread; `localeUsesTwelveHourClock` reads the current locale on each call.
namespace tovu {

namespace platform {
class Calendar;
}

struct MarkdownReminder {
    enum class Weekday { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

    struct Day {
        int64_t year = 1, month = 1, day = 1;
        // None outside 1...9999, 1...12 and the length of the month.
        static std::optional<Day> make(int64_t year, int64_t month, int64_t day);
        std::string iso() const;  // "%04d-%02d-%02d"
        bool isValid() const;

        // Days from 1970-01-01 (0, a Thursday); 0001-01-01 is -719162. Exact for valid days;
        // fields far outside any calendar saturate instead of overflowing.
        int64_t daysSinceEpoch() const;
        // The civil day of a day number, not checked for validity.
        static Day fromDaysSinceEpoch(int64_t number);
        // 28, 29, 30 or 31 for months 1-12 (31 for any other month).
        static int64_t length(int64_t month, int64_t year);
        // The day of the month index (year × 12 + month − 1) shortened to the month's length;
        // none when that month lies outside years 1-9999 or the day is below 1.
        static std::optional<Day> clamped(int64_t monthIndex, int64_t day);
        int64_t monthIndex() const { return year * 12 + month - 1; }
        Weekday weekday() const;
        // None when the result would leave years 1-9999.
        std::optional<Day> adding(int64_t days) const;
        // The calendar day of a moment in the calendar's zone; 1970-01-01 when it has none.
        static Day from(Date date, const platform::Calendar& calendar);

        // Chronological for valid days (field order, which is also total for any others).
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
        // The moment at its time, or `defaultTime` without one; none when the calendar cannot
        // form it.
        std::optional<Date> fireDate(Time defaultTime, const platform::Calendar& calendar) const;
        friend bool operator==(const Moment&, const Moment&) = default;
    };

    struct Token;

    struct Recurrence {
        struct Daily {
            int64_t every = 1;
            friend bool operator==(const Daily&, const Daily&) = default;
        };
        struct Weekdays {
            friend bool operator==(const Weekdays&, const Weekdays&) = default;
        };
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
        struct Yearly {
            int64_t every = 1;
            friend bool operator==(const Yearly&, const Yearly&) = default;
        };

        // Initialized here: the variant's own default constructor is judged while the kinds above
        // are still incomplete and comes out deleted, which would leave the rule without a default
        // (the JSON reader needs one).
        std::variant<Daily, Weekdays, Weekly, Monthly, MonthlyWeekday, Yearly> rule{Daily{1}};

        // "every day", "every 2 weeks on Mon, Thu", "every month on the 15th",
        // "every month on the last Friday", "every year", "every weekday"; any case.
        static std::optional<Recurrence> parse(std::string_view phrase);
        // The phrase the parser reads back.
        std::string description() const;
        // "1st", "2nd", "3rd", "4th", "11th", "21st".
        static std::string ordinalNumber(int64_t n);
        // Whether intervals lie in 1-999, a monthly day in 1-31 and an ordinal in 1-4 or -1, as
        // every rule read from text does.
        bool isInRange() const;

        friend bool operator==(const Recurrence&, const Recurrence&) = default;
    };

    Day day;
    std::optional<Time> time;
    std::optional<Recurrence> recurrence;
    std::optional<Day> done;
    std::optional<Moment> snooze;

    static constexpr std::string_view doneMarker = ", done ";

    // An upcoming alert: the occurrence day, the time it fires at and the moment.
    struct FireMoment {
        Day day;
        Time time;
        Date date;
        friend bool operator==(const FireMoment&, const FireMoment&) = default;
    };

    // A remind-later choice: a chosen moment, or one day or one week on.
    struct Later {
        enum class Kind { at, oneDay, oneWeek };
        Kind kind = Kind::oneDay;
        Moment moment;  // for `at`
        static Later at(Moment moment) { return {Kind::at, moment}; }
        static Later oneDay() { return {Kind::oneDay, {}}; }
        static Later oneWeek() { return {Kind::oneWeek, {}}; }
        friend bool operator==(const Later&, const Later&) = default;
    };

    // A text edit: the range in UTF-16 units and what replaces it.
    struct Edit {
        platform::Utf16Range range;
        std::u16string replacement;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    // A whole token, "(@" through ")".
    static std::optional<MarkdownReminder> parse(std::string_view token);
    // The text between "(@" and ")".
    static std::optional<MarkdownReminder> parseInner(std::string_view inner);
    // The token text; a done day is written only beside a repeat.
    std::string markdown(bool twelveHour) const;
    // The token in the current locale's clock.
    std::string markdown() const;

    // The tokens in the range (clamped into the text), in text order: each "(@" whose ")" lies on
    // its line and whose inside begins with ten digits or "-"; those inside inline code dropped.
    // Linear in the range, also on lines of many "(@" without ")".
    static std::vector<Token> tokens(std::u16string_view text, platform::Utf16Range range);
    static std::vector<Token> tokens(std::u16string_view text);
    // The same before the inline-code filter.
    static std::vector<Token> rawTokens(std::u16string_view text, platform::Utf16Range range);

    // Whether the current locale's hour pattern (skeleton "j") shows a day period.
    static bool localeUsesTwelveHourClock();
    // The clock an existing token writes its start time in: none without a time.
    static std::optional<bool> writesTwelveHour(std::string_view token);
    // The clock flag that keeps a rewritten token's style.
    static bool clockStyle(std::string_view token);

    // Occurrences (none for a one-off reminder before x, or no such day).
    std::optional<Day> occurrenceOnOrAfter(Day x) const;
    std::optional<Day> occurrenceOnOrBefore(Day x) const;
    // The first occurrence not yet checked off.
    std::optional<Day> firstOpen() const;
    std::optional<Date> fireDate(Day on, Time defaultTime, const platform::Calendar& calendar) const;
    bool isDue(Day occurrence, Date now, const platform::Calendar& calendar) const;
    std::vector<FireMoment> upcomingFireDates(Date after, int64_t limit, Time defaultTime,
                                              const platform::Calendar& calendar) const;

    // Ticking and snoozing; each gives a new value, none when nothing changes.
    std::optional<Day> checkedOccurrence(Date now, const platform::Calendar& calendar) const;
    bool isChecked(Date now, const platform::Calendar& calendar) const;
    // The start of the day after the checked occurrence.
    std::optional<Date> uncheckDate(Date now, const platform::Calendar& calendar) const;
    std::optional<MarkdownReminder> ticked(Date now, const platform::Calendar& calendar) const;
    std::optional<MarkdownReminder> unticked() const;
    // The token edit for toggling the task box of a line that holds one repeating reminder.
    static std::optional<Edit> advanceEdit(platform::Utf16Range line, std::u16string_view text, bool togglingChecked,
                                           Date now, const platform::Calendar& calendar);
    std::optional<MarkdownReminder> remindingLater(const Later& later, const Moment& occurrence, Time defaultTime,
                                                   Date now, const platform::Calendar& calendar) const;

    friend bool operator==(const MarkdownReminder&, const MarkdownReminder&) = default;
};

// A found candidate: the range from "(@" through ")" in the searched text, and its reminder when
// the inside parses.
struct MarkdownReminder::Token {
    platform::Utf16Range range;
    std::optional<MarkdownReminder> reminder;
    friend bool operator==(const Token&, const Token&) = default;
};

namespace MarkdownReminderJSON {
// The integer a stored reminder's number holds; a float outside the integers' range is refused
// as a type error, as any other wrong value is.
int64_t wholeNumber(const nlohmann::json& value);
}  // namespace MarkdownReminderJSON

namespace MarkdownWeekdays {
inline constexpr std::array<MarkdownReminder::Weekday, 7> allCases{
    MarkdownReminder::Weekday::monday,   MarkdownReminder::Weekday::tuesday, MarkdownReminder::Weekday::wednesday,
    MarkdownReminder::Weekday::thursday, MarkdownReminder::Weekday::friday,  MarkdownReminder::Weekday::saturday,
    MarkdownReminder::Weekday::sunday};
// Monday 0 to Sunday 6.
constexpr int64_t rawValue(MarkdownReminder::Weekday day) { return static_cast<int64_t>(day); }
// None outside 0-6.
std::optional<MarkdownReminder::Weekday> fromRawValue(int64_t raw);
std::optional<MarkdownReminder::Weekday> fromMondayBasedIndex(int64_t index);
std::string_view name(MarkdownReminder::Weekday day);       // "Monday"
std::string_view shortName(MarkdownReminder::Weekday day);  // "Mon"
// A word of at least three letters that begins a day's name, any case: "tues", "thurs", "Sun".
std::optional<MarkdownReminder::Weekday> named(std::string_view word);
}  // namespace MarkdownWeekdays

// JSON forms: objects keyed by field name, absent fields left out; a recurrence is an object of
// one key naming its kind, a weekday its raw value. Reading checks types and keys, not ranges.
void to_json(nlohmann::json& json, const MarkdownReminder::Day& day);
void from_json(const nlohmann::json& json, MarkdownReminder::Day& day);
void to_json(nlohmann::json& json, const MarkdownReminder::Time& time);
void from_json(const nlohmann::json& json, MarkdownReminder::Time& time);
void to_json(nlohmann::json& json, const MarkdownReminder::Moment& moment);
void from_json(const nlohmann::json& json, MarkdownReminder::Moment& moment);
void to_json(nlohmann::json& json, const MarkdownReminder::Weekday& weekday);
void from_json(const nlohmann::json& json, MarkdownReminder::Weekday& weekday);
void to_json(nlohmann::json& json, const MarkdownReminder::Recurrence& recurrence);
void from_json(const nlohmann::json& json, MarkdownReminder::Recurrence& recurrence);
void to_json(nlohmann::json& json, const MarkdownReminder& reminder);
void from_json(const nlohmann::json& json, MarkdownReminder& reminder);

}  // namespace tovu

// The nested value types have member initializers, and a compiler may judge them not default
// constructible while the enclosing type is still incomplete, which hides the reader above from
// `json.get<T>()`. These serializers make each value from scratch instead.
namespace tovu::detail {
template <typename T>
struct ReminderSerializer {
    static T from_json(const nlohmann::json& json);
    static void to_json(nlohmann::json& json, const T& value);
};
}  // namespace tovu::detail

namespace nlohmann {
template <>
struct adl_serializer<tovu::MarkdownReminder::Day> : tovu::detail::ReminderSerializer<tovu::MarkdownReminder::Day> {};
template <>
struct adl_serializer<tovu::MarkdownReminder::Time> : tovu::detail::ReminderSerializer<tovu::MarkdownReminder::Time> {};
template <>
struct adl_serializer<tovu::MarkdownReminder::Moment>
    : tovu::detail::ReminderSerializer<tovu::MarkdownReminder::Moment> {};
template <>
struct adl_serializer<tovu::MarkdownReminder::Recurrence>
    : tovu::detail::ReminderSerializer<tovu::MarkdownReminder::Recurrence> {};
template <>
struct adl_serializer<tovu::MarkdownReminder> : tovu::detail::ReminderSerializer<tovu::MarkdownReminder> {};
}  // namespace nlohmann
