/*
 * Turns typed text into completion entries, each with a reminder token and a readable title.
 * items() peels the query from its end: first the repeat words, then a time, and what is left is
 * read as a day. The order matters, because the time is only looked for in the last words. Each
 * day found is then combined with each matching repeat. The other public functions build the fixed
 * menus around this: the opening choices, the next steps for a chosen reminder, and its repeats.
 * The current moment and the calendar come from the caller.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderSuggestions.h"

#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace tovu::MarkdownReminderSuggestions {
namespace {

using Day = MarkdownReminder::Day;
using Time = MarkdownReminder::Time;
using Recurrence = MarkdownReminder::Recurrence;
using Item = MarkdownCompletionItem;

// A day to offer. The label may be empty, in which case title() shows the date without a prefix.
struct DayCandidate {
    std::string label;
    Day day;
};

// Tests UTF-16 units, the form in which the character class is asked. Runs of whitespace give no
// empty words, so blank text gives an empty list.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    const std::u16string units = platform::toUTF16(text);
    std::u16string current;
    for (const char16_t unit : units) {
        if (platform::isMember(unit, platform::CharacterClass::whitespaceAndNewlines)) {
            if (!current.empty()) words.push_back(platform::toUTF8(current));
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty()) words.push_back(platform::toUTF8(current));
    return words;
}

// The parts are views into the text, which must outlive them. The loop runs one step past the last
// character to close the final part. With keepEmpty, "9:" gives "9" and "", and empty text gives
// one empty part.
std::vector<std::string_view> splitAt(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (keepEmpty || i > start) parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Joins the words from the first index up to, but not including, the second, with single spaces
// between them.
std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

// The ordinary signed decimal reading: an optional sign and ASCII digits.
std::optional<int64_t> integer(std::string_view text) {
    // from_chars does not accept a leading plus, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12a" is no number, and a value too large for 64 bits
    // gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Going through the day count carries over month and year ends without special cases.
Day plus(const Day& day, int64_t days) { return Day::fromDaysSinceEpoch(day.daysSinceEpoch() + days); }
int64_t weekdayIndex(const Day& day) { return MarkdownWeekdays::rawValue(day.weekday()); }
// Both formulas count weekdays from Monday as 0. On a Wednesday (2) this adds 5 days; on a Monday
// it adds 7, so today is never the answer.
Day nextMonday(const Day& today) { return plus(today, 7 - weekdayIndex(today)); }
// A Saturday gives today itself. On a Sunday (6), 5 - 6 is -1 and C++ keeps the sign in the
// remainder, so 7 is added before the second one: 6 days ahead.
Day comingSaturday(const Day& today) { return plus(today, ((5 - weekdayIndex(today)) % 7 + 7) % 7); }

// Reads one word as a clock time: "9am" is 9:00, "9:30p" is 21:30 and "14:05" stays as it is. The
// word must already be in lower case.
std::optional<Time> parseTime(std::string_view word) {
    std::optional<char> meridiem;
    std::string_view body = word;
    if (word.size() >= 2 && (word.ends_with("am") || word.ends_with("pm"))) {
        meridiem = word[word.size() - 2];
        body = word.substr(0, word.size() - 2);
    } else if (!word.empty() && (word.back() == 'a' || word.back() == 'p')) {
        meridiem = word.back();
        body = word.substr(0, word.size() - 1);
    }
    const auto parts = splitAt(body, ':', true);
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    if (parts[0].empty() || parts[0].size() > 2) return std::nullopt;
    const auto hour = integer(parts[0]);
    if (!hour) return std::nullopt;
    std::optional<int64_t> minute;
    if (parts.size() == 2) {
        // Minutes need exactly two characters, so a half-typed "9:3" is not yet a time.
        if (parts[1].size() != 2) return std::nullopt;
        minute = integer(parts[1]);
        if (!minute) return std::nullopt;
    }
    if (!meridiem) {
        // A bare number is not a time. This leaves the 5 in "march 5" for the day.
        if (!minute) return std::nullopt;
        return Time::make(*hour, *minute);
    }
    const int64_t m = minute.value_or(0);
    // The lower bounds matter because integer() accepts a sign: "-5" is two characters long and
    // would pass the length checks.
    if (*hour < 1 || *hour > 12 || m < 0 || m > 59) return std::nullopt;
    // 12 counts as 0 within its half of the day: 12am gives 0, 12pm gives 12 and 3pm gives 15.
    return Time{(*meridiem == 'p' ? 12 : 0) + (*hour == 12 ? 0 : *hour), m};
}

// Looks for a time at the end of the words and removes the words it used, so the caller is left
// with the day. When there is no time the words stay as they were.
std::optional<Time> extractTime(std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    std::optional<Time> time;
    // This refers into the vector, so it must not be read once the word has been popped.
    const std::string& last = words.back();
    if (last == "noon") {
        time = Time{12, 0};
        words.pop_back();
    } else if (const auto read = parseTime(last)) {
        time = read;
        words.pop_back();
    } else if ((last == "am" || last == "pm" || last == "a" || last == "p") && words.size() >= 2) {
        // Joins a marker typed apart from its number: "3", "pm" is read as "3pm" and both words
        // are dropped.
        if (const auto combined = parseTime(words[words.size() - 2] + last)) {
            time = combined;
            words.resize(words.size() - 2);
        }
    }
    // Only dropped once a time was read, so "tomorrow at 9am" leaves "tomorrow", while "tomorrow
    // at" keeps both words.
    if (time && !words.empty() && words.back() == "at") words.pop_back();
    return time;
}

std::string explicitLabel(const Day& day, const Day& today) {
    if (day == today) return "Today";
    if (day == plus(today, 1)) return "Tomorrow";
    return "";
}

// A month and day without a year: this year's, or next year's once it has passed.
std::optional<Day> comingDay(int64_t month, int64_t dayOfMonth, const Day& today) {
    // With today at 2025-06-10, 6/10 gives today and 3/5 gives 2026-03-05. If this year yields no
    // such day, next year is tried too, and the result may still be empty.
    if (const auto day = Day::make(today.year, month, dayOfMonth);
        day && day->daysSinceEpoch() >= today.daysSinceEpoch())
        return day;
    return Day::make(today.year + 1, month, dayOfMonth);
}

// Tries three spellings in turn: the one used inside a reminder token, numbers with slashes (month
// first), and a month name with a number in either order.
std::optional<DayCandidate> explicitDay(std::string_view text, const Day& today) {
    const auto candidate = [&](std::optional<Day> day) -> std::optional<DayCandidate> {
        if (!day) return std::nullopt;
        return DayCandidate{explicitLabel(*day, today), *day};
    };
    // Wrapping the text as a token lets the reminder parser read the date, so both accept the same
    // form. A result with a time or a repeat is not a plain day and is passed over.
    if (const auto token = MarkdownReminder::parse("(@" + std::string(text) + ")");
        token && !token->time && !token->recurrence) {
        return candidate(token->day);
    }
    // Empty parts are dropped, so "3/" has one part and is no date yet, while "3/5/" already reads
    // as 3/5.
    const auto slashed = splitAt(text, '/', false);
    if (slashed.size() == 2 || slashed.size() == 3) {
        const auto month = integer(slashed[0]);
        const auto dayOfMonth = integer(slashed[1]);
        if (month && dayOfMonth) {
            if (slashed.size() == 3) {
                if (const auto year = integer(slashed[2])) {
                    // Years below 100 are taken as 20xx: 3/5/26 is 2026-03-05.
                    return candidate(Day::make(*year < 100 ? *year + 2000 : *year, *month, *dayOfMonth));
                }
            }
            return candidate(comingDay(*month, *dayOfMonth, today));
        }
    }
    const auto words = splitAt(text, ' ', false);
    if (words.size() != 2) return std::nullopt;
    // Keeps just the digits, so "5th" reads as 5.
    const auto digits = [](std::string_view word) {
        std::string out;
        for (const char c : word) {
            if (c >= '0' && c <= '9') out += c;
        }
        return out;
    };
    std::string_view monthWord = words[0], numberWord = words[1];
    // A first word with digits in it is the day number, which makes "5 march" and "march 5" equal.
    if (integer(digits(words[0]))) std::swap(monthWord, numberWord);
    static constexpr std::string_view months[] = {"january",   "february", "march",    "april",
                                                  "may",       "june",     "july",     "august",
                                                  "september", "october",  "november", "december"};
    // Three letters are enough to tell all months apart; with two, "ma" would fit both March and
    // May.
    if (platform::toUTF16(monthWord).size() < 3) return std::nullopt;
    std::optional<int64_t> month;
    for (int64_t i = 0; i < 12 && !month; ++i) {
        if (months[i].starts_with(monthWord)) month = i + 1;
    }
    const auto dayOfMonth = integer(digits(numberWord));
    if (!month || !dayOfMonth) return std::nullopt;
    return candidate(comingDay(*month, *dayOfMonth, today));
}

// Reads "in 3 days" or "in 2 weeks", the latter as 14 days. The count must be from 1 to 365 for
// either unit, and the plural s is optional whatever the number.
std::optional<DayCandidate> relativeDay(std::string_view text, const Day& today) {
    const auto words = splitAt(text, ' ', false);
    if (words.size() != 3 || words[0] != "in") return std::nullopt;
    const auto n = integer(words[1]);
    if (!n || *n < 1 || *n > 365) return std::nullopt;
    std::string_view unit = words[2];
    if (unit.ends_with('s')) unit.remove_suffix(1);
    const std::string plural = *n == 1 ? "" : "s";
    if (unit == "day") return DayCandidate{"In " + std::to_string(*n) + " day" + plural, plus(today, *n)};
    if (unit == "week") return DayCandidate{"In " + std::to_string(*n) + " week" + plural, plus(today, 7 * *n)};
    return std::nullopt;
}

// The phrase is in lower case for matching against the typed text; the candidate carries the label
// to show.
struct NamedDay {
    std::string phrase;
    DayCandidate candidate;
};

std::vector<NamedDay> namedDays(const Day& today) {
    std::vector<NamedDay> days{{"today", {"Today", today}}, {"tomorrow", {"Tomorrow", plus(today, 1)}}};
    // Offsets 1 to 7 cover each weekday once. Today's own weekday name therefore means the day one
    // week ahead.
    for (int64_t offset = 1; offset <= 7; ++offset) {
        const Day day = plus(today, offset);
        const std::string name(MarkdownWeekdays::name(day.weekday()));
        days.push_back({platform::lowercasedASCII(name), {name, day}});
    }
    days.push_back({"next week", {"Next week", nextMonday(today)}});
    days.push_back({"this weekend", {"This weekend", comingSaturday(today)}});
    // A second phrase for the same day, so that typing "week" finds it without "this" in front.
    days.push_back({"weekend", {"This weekend", comingSaturday(today)}});
    return days;
}

// An exact or relative date stands alone; otherwise the text is matched as the beginning of a
// named day. On a Wednesday, "t" gives Today, Tomorrow, Tuesday and This weekend; Thursday is left
// out because Tomorrow already has that day. The first phrase in the list wins.
std::vector<DayCandidate> matchingDays(std::string_view text, const Day& today) {
    if (const auto day = explicitDay(text, today)) return {*day};
    if (const auto day = relativeDay(text, today)) return {*day};
    std::vector<DayCandidate> found;
    for (const auto& named : namedDays(today)) {
        if (!named.phrase.starts_with(text)) continue;
        if (std::any_of(found.begin(), found.end(),
                        [&](const DayCandidate& kept) { return kept.day == named.candidate.day; })) {
            continue;
        }
        found.push_back(named.candidate);
    }
    return found;
}

// Two of these can be the same day, such as Today and This weekend on a Saturday. items() then
// keeps the first, since both give the same token.
std::vector<DayCandidate> defaultDays(const Day& today) {
    return {{"Today", today},
            {"Tomorrow", plus(today, 1)},
            {"This weekend", comingSaturday(today)},
            {"Next week", nextMonday(today)}};
}

std::vector<std::optional<Recurrence>> recurrences(const std::vector<std::string>& words, const Day& day) {
    // One empty entry, not an empty list: the caller loops over the result, and a day without a
    // repeat must still give one item.
    if (words.empty()) return {std::nullopt};
    const std::string typed = joined(words, 0, words.size());
    std::vector<std::optional<Recurrence>> found;
    const auto parsed = Recurrence::parse(typed);
    if (parsed) found.push_back(parsed);
    // Which one of its weekday the day is within the month: the 10th gives 9 / 7 + 1 = 2. From the
    // 29th on it is -1, as such a day is the last of its weekday and not every month has a fifth.
    const int64_t ordinal = day.day <= 28 ? (day.day - 1) / 7 + 1 : -1;
    const Recurrence fixed[] = {
        Recurrence{Recurrence::Daily{1}},
        Recurrence{Recurrence::Weekdays{}},
        Recurrence{Recurrence::Weekly{1, {}}},
        Recurrence{Recurrence::Weekly{2, {}}},
        Recurrence{Recurrence::Monthly{1, std::nullopt}},
        Recurrence{Recurrence::MonthlyWeekday{1, ordinal, day.weekday()}},
        Recurrence{Recurrence::Yearly{1}},
    };
    for (const auto& repeat : fixed) {
        // The typed repeat is already first in the list, so its standard twin is skipped.
        if (parsed && repeat == *parsed) continue;
        if (repeat.description().starts_with(typed)) found.push_back(repeat);
    }
    return found;
}

std::string title(const std::string& label, const MarkdownReminder& reminder, const platform::Calendar& calendar,
                  Date now) {
    // Noon only serves to build a date for formatting; the time is shown only if the reminder has
    // one.
    const Time at = reminder.time.value_or(Time{12, 0});
    const Date date =
        calendar.gregorianDate(reminder.day.year, reminder.day.month, reminder.day.day, at.hour, at.minute)
            .value_or(now);
    std::string text = MarkdownReminderWording::date(date, "EEEMMMd", calendar.timeZone());
    if (!label.empty()) text = label + " \u00B7 " + text;
    if (reminder.time) text += ", " + MarkdownReminderWording::shortTime(date, calendar.timeZone());
    if (reminder.recurrence) text += ", " + reminder.recurrence->description();
    return text;
}

// Whether hour:minute is still ahead of now's clock time (the current minute counts as passed).
bool stillAhead(const Time& time, Date now, const platform::Calendar& calendar) {
    const auto clock = calendar.gregorianComponents(now);
    // Without a clock reading the time counts as passed, and items() offers Tomorrow.
    if (!clock) return false;
    return clock->hour < time.hour || (clock->hour == time.hour && clock->minute < time.minute);
}

// Maps single words to the full phrases that Recurrence::parse() is given. Built once, on first
// use.
const std::map<std::string, std::string, std::less<>>& shorthandRepeats() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"daily", "every day"},     {"weekdays", "every weekday"}, {"weekly", "every week"},
        {"monthly", "every month"}, {"yearly", "every year"},      {"annually", "every year"},
    };
    return table;
}

}  // namespace

std::vector<Item> items(std::string_view query, Date now, const platform::Calendar& calendar, bool twelveHour) {
    const Day today = Day::from(now, calendar);
    std::string text = platform::lowercasedASCII(query);
    // Commas only separate, so "tomorrow, 9am" reads like "tomorrow 9am".
    std::replace(text.begin(), text.end(), ',', ' ');
    std::vector<std::string> words = splitWords(text);

    std::vector<std::string> repeatWords;
    bool shorthand = false;
    // Everything from the first "every" on belongs to the repeat, so a day and a time have to come
    // before it.
    if (const auto every = std::find(words.begin(), words.end(), "every"); every != words.end()) {
        repeatWords.assign(every, words.end());
        words.erase(every, words.end());
    } else if (!words.empty()) {
        // A short form counts only as the last word, and only when there is no "every".
        if (const auto found = shorthandRepeats().find(words.back()); found != shorthandRepeats().end()) {
            repeatWords = splitWords(found->second);
            words.pop_back();
            shorthand = true;
        }
    }
    const std::optional<Time> time = extractTime(words);

    std::vector<DayCandidate> days;
    if (!words.empty()) {
        days = matchingDays(joined(words, 0, words.size()), today);
    } else if (!time) {
        days = defaultDays(today);
    } else if (stillAhead(*time, now, calendar)) {
        // For a time on its own: "9am" typed at 8:00 means today, typed at 10:00 it means
        // tomorrow.
        days = {{"Today", today}};
    } else {
        days = {{"Tomorrow", plus(today, 1)}};
    }

    std::vector<Item> result;
    for (const auto& candidate : days) {
        // A short form names one exact repeat, so it skips recurrences(), which would also offer
        // other repeats beginning with the same words.
        const auto repeats =
            shorthand
                ? std::vector<std::optional<Recurrence>>{Recurrence::parse(joined(repeatWords, 0, repeatWords.size()))}
                : recurrences(repeatWords, candidate.day);
        for (const auto& repeat : repeats) {
            const MarkdownReminder reminder{candidate.day, time, repeat, std::nullopt, std::nullopt};
            std::string token = reminder.markdown(twelveHour);
            // Compared by token, so two labels for the same day, time and repeat give one entry,
            // the first.
            if (std::any_of(result.begin(), result.end(), [&](const Item& item) { return item.text == token; }))
                continue;
            std::string name = title(candidate.label, reminder, calendar, now);
            result.emplace_back(token, std::move(name), token);
            // The limit covers all days together, so the repeats of the first day can use up most
            // or all of it.
            if (result.size() == 6) return result;
        }
    }
    return result;
}

std::vector<Item> startItems(std::string_view query, Date now, const platform::Calendar& calendar, bool twelveHour) {
    const Item select("", "Select\u2026", std::nullopt, Item::Action::pickDate);
    if (!query.empty()) {
        auto found = items(query, now, calendar, twelveHour);
        // With no match the list stays empty, so the date picker entry is not shown alone under
        // unrelated text.
        if (found.empty()) return found;
        found.push_back(select);
        return found;
    }
    const Day today = Day::from(now, calendar);
    std::vector<Item> out;
    for (const auto& [label, day] : std::vector<std::pair<std::string, Day>>{
             {"Today", today}, {"Tomorrow", plus(today, 1)}, {"Next Week", nextMonday(today)}}) {
        out.emplace_back(
            MarkdownReminder{day, std::nullopt, std::nullopt, std::nullopt, std::nullopt}.markdown(twelveHour), label);
    }
    out.push_back(select);
    return out;
}

// Offers what can still be added. After a repeat only Done is left, and the time entry appears
// only while there is neither a time nor a repeat.
std::vector<Item> stepItems(const MarkdownReminder& reminder) {
    const Item done("", "Done", std::nullopt, Item::Action::finish);
    if (reminder.recurrence) return {done};
    const Item repeat("", "Repeat\u2026", std::nullopt, Item::Action::showRepeats);
    if (!reminder.time) return {Item("", "Time\u2026", std::nullopt, Item::Action::pickTime), repeat, done};
    return {repeat, done};
}

// Unlike in items(), the text of a choice is not a whole token but the piece that adds a repeat,
// starting with its comma.
std::vector<Item> repeatItems(const MarkdownReminder& reminder) {
    const auto choice = [](const Recurrence& repeat, std::string title) {
        return Item(", " + repeat.description(), std::move(title));
    };
    // The weekday and the day number appear only in the titles; the weekly and monthly repeats are
    // built without them.
    const std::string weekday(MarkdownWeekdays::shortName(reminder.day.weekday()));
    return {
        Item("", "Back", std::nullopt, Item::Action::hideRepeats),
        choice(Recurrence{Recurrence::Daily{1}}, "Daily"),
        choice(Recurrence{Recurrence::Weekdays{}}, "Weekdays"),
        choice(Recurrence{Recurrence::Weekly{1, {}}}, "Weekly on " + weekday),
        choice(Recurrence{Recurrence::Weekly{2, {}}}, "Every 2 Weeks"),
        choice(Recurrence{Recurrence::Monthly{1, std::nullopt}},
               "Monthly on the " + Recurrence::ordinalNumber(reminder.day.day)),
        choice(Recurrence{Recurrence::Yearly{1}}, "Yearly"),
    };
}

}  // namespace tovu::MarkdownReminderSuggestions
