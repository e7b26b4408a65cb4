/*
 * Reads reminder tokens such as "(@2024-05-06 09:00, every week)" out of note text, writes
 * reminders back in that notation, and converts them to and from JSON. Reading starts in tokens(),
 * which takes the candidates of rawTokens() and drops those that touch inline code. The inside of
 * each candidate goes through parseInner(), which gives dates to Moment::parse() and repeats to
 * Recurrence::parse(). markdown() is the writing side, built on written(), iso() and
 * description(), so a change to either side's wording has to be matched on the other. Text parsing
 * reports failure as an empty optional, while JSON reading throws nlohmann exceptions. The state
 * kept between calls is a locked cache of the clock style per locale.
 */
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace tovu {
namespace {

using platform::CharacterClass;
using Weekday = MarkdownReminder::Weekday;

// The ordinary signed reading of an integer: an optional sign and ASCII digits, nothing else.
std::optional<int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars accepts a minus sign of its own, so without this test "+-5" would still be read
    // after its first sign is removed. It also turns away a lone sign and empty text.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both overflow and leftover characters count as failure, so "12a" gives none instead of 12.
    // The value is not negative here, so negating it below cannot overflow.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// True for empty text as well, so a caller that needs at least one digit has to test the length
// itself, as Time::parse does before calling this.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pieces are views into `text`, which must outlive them unchanged. With `keepEmpty`, "a::b"
// gives "a", "" and "b", and empty text gives one empty piece; without it, runs of separators act
// as one.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the final
    // piece like a separator would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (keepEmpty || i > start) pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

bool separatesWords(char32_t scalar) {
    // In ASCII both classes are exactly tab, the line breaks and space.
    if (scalar < 0x80) return (scalar >= 0x09 && scalar <= 0x0D) || scalar == U' ';
    return platform::isMember(scalar, CharacterClass::whitespaceAndNewlines) ||
           platform::isMember(scalar, CharacterClass::whiteSpaceProperty);
}

// Words split at any Unicode white space or line break.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    // ASCII text, nearly every token, is split in place; anything else goes through UTF-16 as
    // the scalars' classes are read there.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && separatesWords(static_cast<unsigned char>(text[i]))) ++i;
            const std::size_t start = i;
            while (i < text.size() && !separatesWords(static_cast<unsigned char>(text[i]))) ++i;
            if (i > start) result.emplace_back(text.substr(start, i - start));
        }
        return result;
    }
    // Each Unicode white space character is a single UTF-16 unit, so testing unit by unit misses
    // none of them.
    const std::u16string units = platform::toUTF16(text);
    std::u16string current;
    for (char16_t unit : units) {
        if (separatesWords(unit)) {
            if (!current.empty()) result.push_back(platform::toUTF8(current));
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty()) result.push_back(platform::toUTF8(current));
    return result;
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The two
// bytes of "é" count as one.
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last occurrence of an ASCII marker, ignoring letter case.
std::size_t findLastIgnoringCase(std::string_view text, std::string_view marker) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = text.size() < marker.size() ? std::string_view::npos : text.size() - marker.size();
         at != std::string_view::npos; --at) {
        std::size_t i = 0;
        while (i < marker.size() && lower(text[at + i]) == marker[i]) ++i;
        if (i == marker.size()) return at;
        if (at == 0) break;
    }
    return std::string_view::npos;
}

// The ten-character test of a candidate's inside: at least ten characters, each of the first ten
// "-" or a number of any script.
bool beginsWithDayCharacters(std::u16string_view inner) {
    // Each character takes at least one unit, so fewer than ten units cannot hold ten characters.
    if (inner.size() < 10) return false;
    bool ascii = true;
    for (std::size_t i = 0; i < 10 && ascii; ++i) ascii = inner[i] == u'-' || (inner[i] >= u'0' && inner[i] <= u'9');
    // Each ASCII digit or hyphen begins a character of its own, so ten of them are the first ten.
    if (ascii) return true;
    // Other scripts are walked grapheme by grapheme, and the first scalar of each one decides.
    // Digits of another script pass this test, so the candidate still becomes a token, but one
    // without a reminder, because readInteger takes ASCII digits only.
    std::size_t offset = 0;
    for (int count = 0; count < 10; ++count) {
        if (offset >= inner.size()) return false;
        const char32_t scalar = platform::scalarAt(inner, offset);
        if (scalar != U'-' && u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
            return false;
        }
        const std::u16string_view rest = inner.substr(offset);
        offset += platform::graphemePrefix(rest, 1).size();
    }
    return true;
}

// `unit` is given in the singular: 1 gives "every week" and 2 gives "every 2 weeks".
// Recurrence::parse insists on this same agreement between number and plural.
std::string every(int64_t n, std::string_view unit) {
    if (n == 1) return fmt::format("every {}", unit);
    return fmt::format("every {} {}s", n, unit);
}

}  // namespace

// The only factory that checks a calendar date. The year limits keep iso() at four digits, which
// Moment::parse requires when reading the date back.
std::optional<MarkdownReminder::Day> MarkdownReminder::Day::make(int64_t year, int64_t month, int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    int64_t length = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11) length = 30;
    // The Gregorian leap rule: 2024 and 2000 have 29 days in February, 1900 has 28.
    if (month == 2) length = ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    if (day > length) return std::nullopt;
    return Day{year, month, day};
}

std::string MarkdownReminder::Day::iso() const { return fmt::format("{:04d}-{:02d}-{:02d}", year, month, day); }

std::optional<MarkdownReminder::Time> MarkdownReminder::Time::make(int64_t hour, int64_t minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return Time{hour, minute};
}

// Takes "9:05", "09:05" and "21:05", and the 12-hour forms "9:05pm" and "9:05 PM". The day period
// is cut off first, so what remains is hour and minute in both styles.
std::optional<MarkdownReminder::Time> MarkdownReminder::Time::parse(std::string_view raw) {
    std::string text = platform::lowercasedASCII(platform::trimming(raw, CharacterClass::whitespace));
    std::optional<bool> afternoon;
    if (text.ends_with("am") || text.ends_with("pm")) {
        afternoon = text.ends_with("pm");
        text = std::string(
            platform::trimming(std::string_view(text).substr(0, text.size() - 2), CharacterClass::whitespace));
    }
    const auto fields = split(text, ':', true);
    if (fields.size() != 2) return std::nullopt;
    // One or two hour digits but exactly two minute digits. With these lengths and the digit test
    // that follows, readInteger cannot fail, which is why its results are dereferenced unchecked.
    if (fields[0].empty() || fields[0].size() > 2 || fields[1].size() != 2) return std::nullopt;
    if (!allDigits(fields[0]) || !allDigits(fields[1])) return std::nullopt;
    int64_t hour = *readInteger(fields[0]);
    const int64_t minute = *readInteger(fields[1]);
    if (afternoon) {
        if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
        // Twelve opens each half of the day, so it becomes 0 before the afternoon's 12 hours are
        // added: 12:30 am is 0:30, 12:30 pm is 12:30 and 1:05 pm is 13:05.
        if (hour == 12) hour = 0;
        if (*afternoon) hour += 12;
    }
    return make(hour, minute);
}

std::string MarkdownReminder::Time::iso() const { return fmt::format("{:02d}:{:02d}", hour, minute); }

std::string MarkdownReminder::Time::written(bool twelveHour) const {
    if (!twelveHour) return iso();
    // The hours 0 and 12 both show as 12: 0:05 is written "12:05 AM" and 13:05 is written "1:05
    // PM".
    const int64_t clock = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02d} {}", clock, minute, hour < 12 ? "AM" : "PM");
}

std::optional<MarkdownReminder::Moment> MarkdownReminder::Moment::parse(std::string_view text) {
    // Empty pieces are dropped, so repeated spaces do no harm. At most three pieces make sense:
    // the date, the clock time and a separate AM or PM.
    const auto pieces = split(text, ' ', false);
    if (pieces.empty() || pieces.size() > 3) return std::nullopt;
    const auto fields = split(pieces[0], '-', true);
    // The widths are fixed, so "2024-5-6" is rejected. Empty fields are kept by the split so that
    // a doubled hyphen fails here instead of vanishing.
    if (fields.size() != 3 || fields[0].size() != 4 || fields[1].size() != 2 || fields[2].size() != 2)
        return std::nullopt;
    const auto year = readInteger(fields[0]);
    const auto month = readInteger(fields[1]);
    const auto dayOfMonth = readInteger(fields[2]);
    if (!year || !month || !dayOfMonth) return std::nullopt;
    const auto day = Day::make(*year, *month, *dayOfMonth);
    if (!day) return std::nullopt;
    if (pieces.size() == 1) return Moment{*day, std::nullopt};
    std::string rest(pieces[1]);
    // "9:00 PM" was split at its space, so it is joined again before Time::parse sees it.
    if (pieces.size() == 3) rest += " " + std::string(pieces[2]);
    const auto time = Time::parse(rest);
    if (!time) return std::nullopt;
    return Moment{*day, time};
}

std::string MarkdownReminder::Moment::written(bool twelveHour) const {
    return time ? day.iso() + " " + time->written(twelveHour) : day.iso();
}

namespace MarkdownWeekdays {

std::string_view name(Weekday day) {
    static constexpr std::string_view names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};
    // The table follows the enumerators' values, with Monday at 0, so a weekday outside 0 to 6
    // must not get here. fromRawValue is the gate for stored numbers.
    return names[static_cast<int>(day)];
}

std::string_view shortName(Weekday day) { return name(day).substr(0, 3); }

// Accepts any beginning of an English day name from three letters on, in any ASCII case: "wed",
// "Weds" does not fit but "wednes" does.
std::optional<Weekday> named(std::string_view word) {
    const std::string lower = platform::lowercasedASCII(word);
    // No two day names share their first three letters, so from that length on the first match is
    // the only one. Shorter text would be ambiguous, and empty text would match Monday.
    if (characterCount(lower) < 3) return std::nullopt;
    for (int i = 0; i < 7; ++i) {
        if (platform::lowercasedASCII(name(static_cast<Weekday>(i))).starts_with(lower)) return static_cast<Weekday>(i);
    }
    return std::nullopt;
}

std::optional<Weekday> fromRawValue(int64_t raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<Weekday>(raw);
}

std::optional<Weekday> fromMondayBasedIndex(int64_t index) { return fromRawValue(index); }

}  // namespace MarkdownWeekdays

std::string MarkdownReminder::Recurrence::ordinalNumber(int64_t n) {
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred, so 21 gives "21st" but 111 gives "111th". Zero and
    // negative numbers also take "th".
    if (n > 0 && n % 100 != 11 && n % 100 != 12 && n % 100 != 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return fmt::format("{}{}", n, suffix);
}

// Checks the limits that parse() enforces while reading, for a rule that was built some other way,
// such as from JSON, where the numbers are taken as stored.
bool MarkdownReminder::Recurrence::isInRange() const {
    const auto interval = [](int64_t every) { return every >= 1 && every <= 999; };
    struct Check {
        decltype(interval)& ok;
        bool operator()(const Daily& rule) const { return ok(rule.every); }
        bool operator()(const Weekdays&) const { return true; }
        bool operator()(const Weekly& rule) const { return ok(rule.every); }
        bool operator()(const Monthly& rule) const {
            return ok(rule.every) && (!rule.day || (*rule.day >= 1 && *rule.day <= 31));
        }
        bool operator()(const MonthlyWeekday& rule) const {
            return ok(rule.every) && ((rule.ordinal >= 1 && rule.ordinal <= 4) || rule.ordinal == -1) &&
                   MarkdownWeekdays::fromRawValue(static_cast<int64_t>(rule.weekday)).has_value();
        }
        bool operator()(const Yearly& rule) const { return ok(rule.every); }
    };
    // std::visit needs an overload for each alternative, so a new kind of rule does not compile
    // until it is given a check here. The same holds for the writers of description() and to_json.
    return std::visit(Check{interval}, rule);
}

// Reads the phrases description() writes, plus looser ones. "every 2 weeks on Mon, Wed and Fri"
// becomes an interval of 2, the unit "week" and the remaining words "on mon wed and fri".
std::optional<MarkdownReminder::Recurrence> MarkdownReminder::Recurrence::parse(std::string_view phrase) {
    std::string text = platform::lowercasedASCII(phrase);
    // Commas become spaces, so "Mon,Wed" and "Mon, Wed" split into the same words.
    std::replace(text.begin(), text.end(), ',', ' ');
    const auto list = words(text);
    if (list.size() < 2 || list[0] != "every") return std::nullopt;
    if (list.size() == 2 && list[1] == "weekday") return Recurrence{Weekdays{}};
    int64_t n = 1;
    std::size_t unitIndex = 1;
    if (const auto interval = readInteger(list[1])) {
        // A number must be followed by a unit; the size test also guarantees that list[2] exists
        // when it is read below.
        if (*interval < 1 || *interval > 999 || list.size() < 3) return std::nullopt;
        n = *interval;
        unitIndex = 2;
    }
    std::string unit = list[unitIndex];
    // Number and plural have to agree: "every 2 weeks" and "every 1 week" are read, "every 2 week"
    // and "every 1 weeks" are not. The unit is compared in the singular from here on.
    if (n != 1) {
        if (!unit.ends_with('s')) return std::nullopt;
        unit.pop_back();
    } else if (unit.ends_with('s')) {
        return std::nullopt;
    }
    const std::vector<std::string> rest(list.begin() + static_cast<std::ptrdiff_t>(unitIndex) + 1, list.end());
    if (unit == "day") return rest.empty() ? std::optional<Recurrence>(Recurrence{Daily{n}}) : std::nullopt;
    if (unit == "year") return rest.empty() ? std::optional<Recurrence>(Recurrence{Yearly{n}}) : std::nullopt;
    if (unit == "week") {
        if (rest.empty()) return Recurrence{Weekly{n, {}}};
        if (rest[0] != "on" || rest.size() < 2) return std::nullopt;
        std::vector<Weekday> days;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            // "and" may stand anywhere among the days, so "on and" passes the length test above
            // and is caught only by the check for an empty list.
            if (rest[i] == "and") continue;
            const auto day = MarkdownWeekdays::named(rest[i]);
            if (!day) return std::nullopt;
            if (std::find(days.begin(), days.end(), *day) == days.end()) days.push_back(*day);
        }
        if (days.empty()) return std::nullopt;
        // Repeats are dropped and the days put in week order, so "Fri, Mon, Fri" gives the same
        // rule as "Mon, Fri" and compares equal to it.
        std::sort(days.begin(), days.end());
        return Recurrence{Weekly{n, days}};
    }
    if (unit == "month") {
        if (rest.empty()) return Recurrence{Monthly{n, std::nullopt}};
        if (rest.size() < 3 || rest[0] != "on" || rest[1] != "the") return std::nullopt;
        // Four words are the weekday form, as in "on the last friday", stored with the ordinal -1.
        // Three words are the day form, as in "on the 15th".
        if (rest.size() == 4) {
            const auto day = MarkdownWeekdays::named(rest[3]);
            if (!day) return std::nullopt;
            static constexpr std::pair<std::string_view, int64_t> ordinals[] = {
                {"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"last", -1}};
            for (const auto& [word, number] : ordinals) {
                if (rest[2] == word) return Recurrence{MonthlyWeekday{n, number, *day}};
            }
            return std::nullopt;
        }
        if (rest.size() == 3 && characterCount(rest[2]) >= 3 && rest[2].size() >= 2) {
            const auto number = readInteger(std::string_view(rest[2]).substr(0, rest[2].size() - 2));
            // Writing the number again and comparing checks the suffix and the digits in one step:
            // "22nd" passes, while "22th" and "022nd" fail.
            if (!number || *number < 1 || *number > 31 || ordinalNumber(*number) != rest[2]) return std::nullopt;
            return Recurrence{Monthly{n, *number}};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string MarkdownReminder::Recurrence::description() const {
    struct Writer {
        std::string operator()(const Daily& rule) const { return every(rule.every, "day"); }
        std::string operator()(const Weekdays&) const { return "every weekday"; }
        std::string operator()(const Weekly& rule) const {
            std::string text = every(rule.every, "week");
            for (std::size_t i = 0; i < rule.on.size(); ++i) {
                text += i == 0 ? " on " : ", ";
                // The short names and the comma are forms that parse() takes back, so Monday and
                // Wednesday every two weeks are written "every 2 weeks on Mon, Wed".
                text += MarkdownWeekdays::shortName(rule.on[i]);
            }
            return text;
        }
        std::string operator()(const Monthly& rule) const {
            std::string text = every(rule.every, "month");
            if (rule.day) text += " on the " + ordinalNumber(*rule.day);
            return text;
        }
        std::string operator()(const MonthlyWeekday& rule) const {
            static constexpr std::string_view words[] = {"first", "second", "third", "fourth"};
            // An ordinal outside 1...4 and -1 comes only from stored data; it is written by number.
            const std::string ordinal = rule.ordinal == -1                       ? std::string("last")
                                        : rule.ordinal >= 1 && rule.ordinal <= 4 ? std::string(words[rule.ordinal - 1])
                                                                                 : ordinalNumber(rule.ordinal);
            return every(rule.every, "month") + " on the " + ordinal + " " +
                   std::string(MarkdownWeekdays::name(rule.weekday));
        }
        std::string operator()(const Yearly& rule) const { return every(rule.every, "year"); }
    };
    return std::visit(Writer{}, rule);
}

std::optional<MarkdownReminder> MarkdownReminder::parse(std::string_view token) {
    if (characterCount(token) < 4 || !token.starts_with("(@") || !token.ends_with(')')) return std::nullopt;
    // Drops the two opening characters and the closing bracket, three in all; "(@x)" leaves "x".
    return parseInner(token.substr(2, token.size() - 3));
}

// Works from the back: the snooze is cut off first, then the done day, and what is left is the
// start and an optional repeat. The order matters because markdown() writes the snooze last, and
// because these parts hold commas that must be gone before the repeat is read.
std::optional<MarkdownReminder> MarkdownReminder::parseInner(std::string_view s) {
    MarkdownReminder reminder;
    if (const auto at = findLastIgnoringCase(s, ", snoozed "); at != std::string_view::npos) {
        std::string_view after = s.substr(at + 10);
        // The "to " is optional when reading, though markdown() writes it. The 10 above is the
        // length of ", snoozed ".
        if (platform::lowercasedASCII(after.substr(0, 3)) == "to ") after.remove_prefix(3);
        const auto moment = Moment::parse(after);
        if (!moment) return std::nullopt;
        reminder.snooze = moment;
        s = s.substr(0, at);
    }
    if (const auto at = findLastIgnoringCase(s, doneMarker); at != std::string_view::npos) {
        const auto moment = Moment::parse(s.substr(at + doneMarker.size()));
        // A repeat is marked done for a whole day, so a clock time after the marker makes the
        // entire token invalid.
        if (!moment || moment->time) return std::nullopt;
        reminder.done = moment->day;
        s = s.substr(0, at);
    }
    // The first comma ends the start; later ones belong to the repeat, as in "2024-05-06, every
    // week on Mon, Wed".
    const auto comma = s.find(',');
    const auto start = Moment::parse(s.substr(0, comma));
    if (!start) return std::nullopt;
    reminder.day = start->day;
    reminder.time = start->time;
    if (comma != std::string_view::npos) {
        const auto recurrence = Recurrence::parse(s.substr(comma + 1));
        if (!recurrence) return std::nullopt;
        reminder.recurrence = recurrence;
    } else if (reminder.done) {
        // A done day goes only with a repeat, so a done mark without one is rejected. markdown()
        // keeps the same rule by writing `done` inside its recurrence branch.
        return std::nullopt;
    }
    return reminder;
}

// Puts the parts in the order parseInner() takes them apart, for example "(@2024-05-06 09:00,
// every week, snoozed to 2024-05-07 10:00)". `twelveHour` applies to both the start and the
// snooze.
std::string MarkdownReminder::markdown(bool twelveHour) const {
    std::string text = "(@" + Moment{day, time}.written(twelveHour);
    if (recurrence) {
        text += ", " + recurrence->description();
        if (done) text += std::string(doneMarker) + done->iso();
    }
    if (snooze) text += ", snoozed to " + snooze->written(twelveHour);
    return text + ")";
}

std::string MarkdownReminder::markdown() const { return markdown(localeUsesTwelveHourClock()); }

// Finds candidates that close on their own line, lie wholly within the range and begin with ten
// day characters. One that does not parse is still returned, with its range and no reminder.
// Inline code is not considered here; tokens() does that.
std::vector<MarkdownReminder::Token> MarkdownReminder::rawTokens(std::u16string_view text, platform::Utf16Range range) {
    const auto r = platform::clampedRange(range, text);
    const auto rangeEnd = static_cast<std::size_t>(r.end());
    std::vector<Token> found;
    // The line of the last candidate and the first ")" found on it at or after `closeFrom`, so a
    // line of many "(@" without ")" is searched once instead of once per "(@".
    std::size_t lineStart = 1, lineEnd = 0;
    std::size_t closeFrom = 0, close = std::u16string_view::npos;
    std::size_t position = static_cast<std::size_t>(r.location);
    while (position + 1 < rangeEnd) {
        const std::size_t at = platform::findUnits(text.substr(0, rangeEnd), u"(@", position);
        if (at == std::u16string_view::npos) break;
        if (at < lineStart || at >= lineEnd) {
            const auto bounds = platform::lineBounds(text, {static_cast<int64_t>(at), 0});
            lineStart = static_cast<std::size_t>(bounds.start);
            lineEnd = static_cast<std::size_t>(bounds.end);
            // Setting this to the line's end marks the line as not yet searched, which makes the
            // next test look for a bracket.
            closeFrom = lineEnd;
            close = std::u16string_view::npos;
        }
        const std::size_t innerStart = at + 2;
        // A new search is needed only on a fresh line or once the known bracket lies behind this
        // candidate. If an earlier search on the line found none, a later start cannot find one
        // either.
        if (innerStart < closeFrom || (close != std::u16string_view::npos && close < innerStart)) {
            // The search runs to the end of the line, not of the range, so its answer holds for
            // later candidates too. The range is applied separately through `limit`.
            close = text.substr(0, lineEnd).find(u')', innerStart);
            closeFrom = innerStart;
        }
        const std::size_t limit = std::min(lineEnd, rangeEnd);
        if (close == std::u16string_view::npos || close >= limit) {
            position = at + 2;
            continue;
        }
        const std::u16string_view inner = text.substr(innerStart, close - innerStart);
        if (!beginsWithDayCharacters(inner)) {
            // Continues right after this "(@" and not after its bracket, because a valid token may
            // start inside a failed one: in "(@x (@2024-05-06)" both share the same bracket.
            position = at + 2;
            continue;
        }
        found.push_back(Token{{static_cast<int64_t>(at), static_cast<int64_t>(close + 1 - at)},
                              parseInner(platform::toUTF8(inner))});
        // Continuing after the bracket keeps tokens from overlapping.
        position = close + 1;
    }
    return found;
}

std::vector<MarkdownReminder::Token> MarkdownReminder::tokens(std::u16string_view text, platform::Utf16Range range) {
    auto found = rawTokens(text, range);
    const auto r = platform::clampedRange(range, text);
    if (found.empty() || platform::substring(text, r).find(u'`') == std::u16string_view::npos) return found;
    std::vector<platform::Utf16Range> code;
    int64_t start = r.location;
    while (true) {
        // The inline scanner is given whole lines, so a line that begins before the range is
        // scanned from its start.
        const auto line = platform::lineRange(text, {start, 0});
        for (const auto& span : MarkdownInlineScanner::spans(text, line)) {
            if (span.kind.kind == MarkdownSpanKind::Case::inlineCode) code.push_back(span.range);
        }
        // The second test stops the loop when a line range no longer moves forward, which would
        // otherwise repeat forever.
        if (line.end() >= r.end() || line.end() <= start) break;
        start = line.end();
    }
    std::erase_if(found, [&](const Token& token) {
        // Touching a code span is enough to drop a token; it need not lie fully inside one.
        return std::any_of(code.begin(), code.end(),
                           [&](platform::Utf16Range span) { return span.meets(token.range); });
    });
    return found;
}

std::vector<MarkdownReminder::Token> MarkdownReminder::tokens(std::u16string_view text) {
    return tokens(text, platform::wholeRange(text));
}

bool MarkdownReminder::localeUsesTwelveHourClock() {
    // The locale is read on every call; the answer for a locale never changes, so it is kept.
    static std::mutex lock;
    static std::map<std::string, bool, std::less<>> answers;
    const std::string locale = platform::currentLocaleIdentifier();
    {
        // The lock is held only for the lookup, not while the formatter is built. Two threads may
        // therefore work out the same locale at once, and emplace then keeps the first answer,
        // which equals the second.
        const std::lock_guard guard(lock);
        if (const auto found = answers.find(locale); found != answers.end()) return found->second;
    }
    // In ICU skeletons "j" stands for the hour in the locale's preferred style, and a plain "a" in
    // the resulting pattern is the AM/PM field.
    const std::string pattern =
        platform::DateFormatter::fromSkeleton("j", locale, platform::TimeZone::named("UTC")).pattern();
    // Quoted literals are not fields.
    bool quoted = false, dayPeriod = false;
    for (const char c : pattern) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == 'a') dayPeriod = true;
    }
    const std::lock_guard guard(lock);
    answers.emplace(locale, dayPeriod);
    return dayPeriod;
}

// Tells which clock the token's start is written in, or none when it has no time. Only the text
// before the first comma counts, so a snooze time or a word in the repeat cannot decide it.
std::optional<bool> MarkdownReminder::writesTwelveHour(std::string_view token) {
    std::string_view first = token;
    for (const auto piece : split(token, ',', false)) {
        first = piece;
        break;
    }
    if (first.find(':') == std::string_view::npos) return std::nullopt;
    const std::string lower = platform::lowercasedASCII(first);
    return lower.find("am") != std::string::npos || lower.find("pm") != std::string::npos;
}

// The token's own style wins over the locale, which is asked only when the start has no clock
// time.
bool MarkdownReminder::clockStyle(std::string_view token) {
    if (const auto twelve = writesTwelveHour(token)) return *twelve;
    return localeUsesTwelveHourClock();
}

// JSON.

namespace {
using nlohmann::json;

}  // namespace

// Reads an integer that may be stored as a float, dropping any fraction: 2.0 gives 2. A value that
// is not a number makes get() throw.
int64_t MarkdownReminderJSON::wholeNumber(const json& value) {
    // A float beyond the integers' range has no integer to become: converting it is undefined.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limit lies just inside the 64-bit range of about 9.22e18. Written as a negated range
        // test, it also catches NaN, for which every comparison is false.
        if (!(number >= -9.2e18 && number <= 9.2e18))
            throw json::type_error::create(302, "number out of range: " + value.dump(), &value);
    }
    return value.get<int64_t>();
}

namespace {
// A missing key throws as well, through at(), so each field read this way is required.
int64_t integer(const json& object, const char* key) { return MarkdownReminderJSON::wholeNumber(object.at(key)); }

void requireObject(const json& value) {
    if (!value.is_object())
        throw json::type_error::create(302, "type must be object, but is " + std::string(value.type_name()), &value);
}
}  // namespace

void to_json(json& out, const MarkdownReminder::Day& day) {
    out = json{{"year", day.year}, {"month", day.month}, {"day", day.day}};
}
void from_json(const json& in, MarkdownReminder::Day& day) {
    requireObject(in);
    // The numbers are taken as stored, without the calendar check of Day::make.
    day = {integer(in, "year"), integer(in, "month"), integer(in, "day")};
}
void to_json(json& out, const MarkdownReminder::Time& time) {
    out = json{{"hour", time.hour}, {"minute", time.minute}};
}
void from_json(const json& in, MarkdownReminder::Time& time) {
    requireObject(in);
    time = {integer(in, "hour"), integer(in, "minute")};
}
void to_json(json& out, const MarkdownReminder::Moment& moment) {
    out = json{{"day", moment.day}};
    if (moment.time) out["time"] = *moment.time;
}
void from_json(const json& in, MarkdownReminder::Moment& moment) {
    requireObject(in);
    moment.day = in.at("day").get<MarkdownReminder::Day>();
    // The target may already hold a time, so it is cleared before the optional key is read.
    moment.time.reset();
    if (in.contains("time")) moment.time = in.at("time").get<MarkdownReminder::Time>();
}
void to_json(json& out, const Weekday& weekday) { out = MarkdownWeekdays::rawValue(weekday); }
void from_json(const json& in, Weekday& weekday) {
    // Stored weekdays count from Monday as 0, so 2 is Wednesday; numbers outside 0 to 6 throw.
    const auto day = MarkdownWeekdays::fromRawValue(MarkdownReminderJSON::wholeNumber(in));
    if (!day)
        throw json::other_error::create(501, "Cannot initialize Weekday from invalid Int value " + in.dump(), &in);
    weekday = *day;
}

// The rule's kind is the single key and its fields are the value under it, for example
// {"weekly":{"every":2,"on":[0,2]}}. Weekdays has no fields but still gets an empty object, since
// from_json requires one.
void to_json(json& out, const MarkdownReminder::Recurrence& recurrence) {
    using R = MarkdownReminder::Recurrence;
    struct Writer {
        json operator()(const R::Daily& rule) const { return {{"daily", {{"every", rule.every}}}}; }
        json operator()(const R::Weekdays&) const { return {{"weekdays", json::object()}}; }
        json operator()(const R::Weekly& rule) const { return {{"weekly", {{"every", rule.every}, {"on", rule.on}}}}; }
        json operator()(const R::Monthly& rule) const {
            json payload{{"every", rule.every}};
            if (rule.day) payload["day"] = *rule.day;
            return {{"monthly", payload}};
        }
        json operator()(const R::MonthlyWeekday& rule) const {
            return {{"monthlyWeekday", {{"every", rule.every}, {"ordinal", rule.ordinal}, {"weekday", rule.weekday}}}};
        }
        json operator()(const R::Yearly& rule) const { return {{"yearly", {{"every", rule.every}}}}; }
    };
    out = std::visit(Writer{}, recurrence.rule);
}

void from_json(const json& in, MarkdownReminder::Recurrence& recurrence) {
    using R = MarkdownReminder::Recurrence;
    requireObject(in);
    static constexpr std::string_view kinds[] = {"daily", "weekdays", "weekly", "monthly", "monthlyWeekday", "yearly"};
    std::string_view kind;
    int known = 0;
    for (const auto name : kinds) {
        if (in.contains(std::string(name))) {
            kind = name;
            ++known;
        }
    }
    // Exactly one known kind must be present. Unknown keys are not counted, so they neither fail
    // nor choose a rule.
    if (known != 1) throw json::type_error::create(302, "Invalid number of keys found, expected one.", &in);
    const json& payload = in.at(std::string(kind));
    requireObject(payload);
    if (kind == "daily") {
        recurrence.rule = R::Daily{integer(payload, "every")};
    } else if (kind == "weekdays") {
        recurrence.rule = R::Weekdays{};
    } else if (kind == "weekly") {
        recurrence.rule = R::Weekly{integer(payload, "every"), payload.at("on").get<std::vector<Weekday>>()};
    } else if (kind == "monthly") {
        R::Monthly rule{integer(payload, "every"), std::nullopt};
        // An absent day means a monthly repeat without a fixed day, and to_json leaves the key out
        // in the same case.
        if (payload.contains("day")) rule.day = integer(payload, "day");
        recurrence.rule = rule;
    } else if (kind == "monthlyWeekday") {
        recurrence.rule = R::MonthlyWeekday{integer(payload, "every"), integer(payload, "ordinal"),
                                            payload.at("weekday").get<Weekday>()};
    } else {
        recurrence.rule = R::Yearly{integer(payload, "every")};
    }
}

void to_json(json& out, const MarkdownReminder& reminder) {
    // Only the day is always written. Optional parts are left out rather than set to null, and
    // reading relies on that: a null "time" is present but not an object, so it throws.
    out = json{{"day", reminder.day}};
    if (reminder.time) out["time"] = *reminder.time;
    if (reminder.recurrence) out["recurrence"] = *reminder.recurrence;
    if (reminder.snooze) out["snooze"] = *reminder.snooze;
    if (reminder.done) out["done"] = *reminder.done;
}

void from_json(const json& in, MarkdownReminder& reminder) {
    requireObject(in);
    // Everything is read into a fresh value first, so an exception part way leaves the caller's
    // reminder untouched and no old optional part survives.
    MarkdownReminder value;
    value.day = in.at("day").get<MarkdownReminder::Day>();
    if (in.contains("time")) value.time = in.at("time").get<MarkdownReminder::Time>();
    if (in.contains("recurrence")) value.recurrence = in.at("recurrence").get<MarkdownReminder::Recurrence>();
    if (in.contains("snooze")) value.snooze = in.at("snooze").get<MarkdownReminder::Moment>();
    if (in.contains("done")) value.done = in.at("done").get<MarkdownReminder::Day>();
    reminder = std::move(value);
}

namespace detail {
template <typename T>
T ReminderSerializer<T>::from_json(const nlohmann::json& json) {
    T value{};
    // The qualified name is needed: inside this member a plain from_json would find the member
    // itself and not the free functions above.
    tovu::from_json(json, value);
    return value;
}
template <typename T>
void ReminderSerializer<T>::to_json(nlohmann::json& json, const T& value) {
    tovu::to_json(json, value);
}
// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A new reminder type with JSON needs its own line.
template struct ReminderSerializer<MarkdownReminder::Day>;
template struct ReminderSerializer<MarkdownReminder::Time>;
template struct ReminderSerializer<MarkdownReminder::Moment>;
template struct ReminderSerializer<MarkdownReminder::Recurrence>;
template struct ReminderSerializer<MarkdownReminder>;
}  // namespace detail

}  // namespace tovu
