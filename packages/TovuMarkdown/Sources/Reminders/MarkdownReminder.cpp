/*
 * Turns the reminder token of note text into a structured value and writes that value back as
 * text. Reading works from the outside in: the "(@" and ")" are taken off, then the snooze and
 * done suffixes from the end, and what remains is cut at its first comma into a start moment and a
 * repeat phrase. Each level returns none on a bad piece, and that none is passed up, so one
 * unreadable part rejects the whole token instead of yielding half a reminder. Writing joins the
 * same parts in the order the reader expects, so a change to one side's wording needs the matching
 * change on the other.
 */
#include "TovuMarkdown/Reminders/MarkdownReminder.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace tovu {
namespace {

using platform::CharacterClass;
using Weekday = MarkdownReminder::Weekday;

// Changes ASCII letters alone, byte for byte. The length stays the same and UTF-8 sequences stay
// intact, so an offset found in the lowered copy is valid in the original text.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The ordinary signed reading of an integer: an optional sign and ASCII digits, nothing else.
std::optional<int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars accepts a minus sign itself, so without this check "+-5" would pass as -5 once
    // the plus is removed.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing characters ("5x") and values too large for 64 bits. The magnitude is read
    // without its sign, so it is at most the largest int64_t and negating it cannot overflow.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// True for empty text as well, so callers check the length themselves.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pieces are views into the given text, which must outlive them. With keepEmpty, "9:" gives
// "9" and "", so a missing field can be noticed; without it, runs of separators and those at
// either end vanish.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece, which has no separator after
    // it, is stored too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (keepEmpty || i > start) pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// Words split at any Unicode white space or line break.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    const std::u16string units = platform::toUTF16(text);
    std::u16string current;
    for (char16_t unit : units) {
        if (platform::isMember(unit, CharacterClass::whitespaceAndNewlines) ||
            platform::isMember(unit, CharacterClass::whiteSpaceProperty)) {
            if (!current.empty()) result.push_back(platform::toUTF8(current));
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty()) result.push_back(platform::toUTF8(current));
    return result;
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" takes two
// bytes and counts once.
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last occurrence of an ASCII marker, ignoring letter case.
std::size_t findLastIgnoringCase(std::string_view text, std::string_view marker) {
    // Only the text is lowered, so the marker must already be in lower case or it will not match.
    const std::string haystack = lowered(text);
    return haystack.rfind(marker);
}

std::string every(int64_t n, std::string_view unit) {
    if (n == 1) return fmt::format("every {}", unit);
    return fmt::format("every {} {}s", n, unit);
}

}  // namespace

std::optional<MarkdownReminder::Day> MarkdownReminder::Day::make(int64_t year, int64_t month, int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    int64_t length = 31;
    // The month is known to be 1 to 12 here, so those not named below keep 31 days. For February,
    // 2000 is a leap year (divisible by 400) and 1900 is not, so 1900-02-29 gives none.
    if (month == 4 || month == 6 || month == 9 || month == 11) length = 30;
    if (month == 2) length = ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    if (day > length) return std::nullopt;
    return Day{year, month, day};
}

std::string MarkdownReminder::Day::iso() const { return fmt::format("{:04d}-{:02d}-{:02d}", year, month, day); }

std::optional<MarkdownReminder::Time> MarkdownReminder::Time::make(int64_t hour, int64_t minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return Time{hour, minute};
}

std::optional<MarkdownReminder::Time> MarkdownReminder::Time::parse(std::string_view raw) {
    std::string text = lowered(platform::trimming(raw, CharacterClass::whitespace));
    std::optional<bool> afternoon;
    // The suffix is removed before the split, and the second trim drops the space in "9:30 am", so
    // "9:30am" and "9:30 am" read alike.
    if (text.ends_with("am") || text.ends_with("pm")) {
        afternoon = text.ends_with("pm");
        text = std::string(platform::trimming(std::string_view(text).substr(0, text.size() - 2), CharacterClass::whitespace));
    }
    const auto fields = split(text, ':', true);
    if (fields.size() != 2) return std::nullopt;
    if (fields[0].empty() || fields[0].size() > 2 || fields[1].size() != 2) return std::nullopt;
    if (!allDigits(fields[0]) || !allDigits(fields[1])) return std::nullopt;
    // Both dereferences rely on the checks above: one or two plain digits are certain to read as
    // an integer.
    int64_t hour = *readInteger(fields[0]);
    const int64_t minute = *readInteger(fields[1]);
    if (afternoon) {
        // With a suffix the hour must be on the 12-hour clock, so "14:30 pm" and "0:15 am" are
        // rejected. Twelve becomes 0 before the afternoon's 12 hours are added: "12:05 am" gives
        // 00:05, "12:05 pm" gives 12:05 and "2:30 pm" gives 14:30.
        if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
        if (hour == 12) hour = 0;
        if (*afternoon) hour += 12;
    }
    return make(hour, minute);
}

std::string MarkdownReminder::Time::iso() const { return fmt::format("{:02d}:{:02d}", hour, minute); }

std::string MarkdownReminder::Time::written(bool twelveHour) const {
    if (!twelveHour) return iso();
    // Both midnight and noon show as 12: hour 0 gives "12:00 AM", 12 gives "12:00 PM" and 13 gives
    // "1:00 PM".
    const int64_t clock = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02d} {}", clock, minute, hour < 12 ? "AM" : "PM");
}

std::optional<MarkdownReminder::Moment> MarkdownReminder::Moment::parse(std::string_view text) {
    const auto pieces = split(text, ' ', false);
    // Up to three pieces: the date, the clock time and a separate "am" or "pm". Empty pieces are
    // dropped, so the blank after a comma or a doubled space does no harm.
    if (pieces.empty() || pieces.size() > 3) return std::nullopt;
    const auto fields = split(pieces[0], '-', true);
    if (fields.size() != 3 || fields[0].size() != 4 || fields[1].size() != 2 || fields[2].size() != 2) return std::nullopt;
    const auto year = readInteger(fields[0]);
    const auto month = readInteger(fields[1]);
    const auto dayOfMonth = readInteger(fields[2]);
    if (!year || !month || !dayOfMonth) return std::nullopt;
    const auto day = Day::make(*year, *month, *dayOfMonth);
    if (!day) return std::nullopt;
    if (pieces.size() == 1) return Moment{*day, std::nullopt};
    // Joins the time and its suffix again, since Time::parse takes them as one text: "2:30" and
    // "PM" become "2:30 PM".
    std::string rest(pieces[1]);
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
    // Indexed by the enum's value, so the order must match Weekday. The lookup in named() turns an
    // index back into a day by the same rule.
    static constexpr std::string_view names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    return names[static_cast<int>(day)];
}

std::string_view shortName(Weekday day) { return name(day).substr(0, 3); }

std::optional<Weekday> named(std::string_view word) {
    const std::string lower = lowered(word);
    // Three characters are enough to tell the days apart, whereas "t" or "s" would simply take the
    // first day that fits. Longer words must still be a prefix: "thurs" matches Thursday, "thurz"
    // nothing.
    if (characterCount(lower) < 3) return std::nullopt;
    for (int i = 0; i < 7; ++i) {
        if (lowered(name(static_cast<Weekday>(i))).starts_with(lower)) return static_cast<Weekday>(i);
    }
    return std::nullopt;
}

}  // namespace MarkdownWeekdays

std::string MarkdownReminder::Recurrence::ordinalNumber(int64_t n) {
    const char* suffix = "th";
    // Numbers ending in 11, 12 or 13 keep "th" (11th, 112th), while 21 gives "21st". Zero and
    // negative numbers also keep "th", because the remainder tests are skipped for them.
    if (n > 0 && n % 100 != 11 && n % 100 != 12 && n % 100 != 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return fmt::format("{}{}", n, suffix);
}

std::optional<MarkdownReminder::Recurrence> MarkdownReminder::Recurrence::parse(std::string_view phrase) {
    std::string text = lowered(phrase);
    // Commas become blanks, so "on Mon, Thu" and "on mon thu" give the same word list.
    std::replace(text.begin(), text.end(), ',', ' ');
    const auto list = words(text);
    if (list.size() < 2 || list[0] != "every") return std::nullopt;
    // Handled ahead of the units because it takes no interval and no further words.
    if (list.size() == 2 && list[1] == "weekday") return Recurrence{Weekdays{}};
    int64_t n = 1;
    std::size_t unitIndex = 1;
    if (const auto interval = readInteger(list[1])) {
        // The size check makes sure that a unit follows the number: "every 2" alone would
        // otherwise read past the end of the list.
        if (*interval < 1 || *interval > 999 || list.size() < 3) return std::nullopt;
        n = *interval;
        unitIndex = 2;
    }
    std::string unit = list[unitIndex];
    // The plural must agree with the interval: "every 2 weeks" and "every 1 week" are read, "every
    // 2 week" and "every weeks" are not. The "s" is then dropped so that one set of unit names
    // serves both forms.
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
            if (rest[i] == "and") continue;
            const auto day = MarkdownWeekdays::named(rest[i]);
            if (!day) return std::nullopt;
            // Repeated days are kept once and the list is sorted Monday first below, so "Thu, Mon,
            // Thursday" and "Mon, Thu" compare equal and are written the same way.
            if (std::find(days.begin(), days.end(), *day) == days.end()) days.push_back(*day);
        }
        // Reached with no day when the words after "on" are nothing but "and".
        if (days.empty()) return std::nullopt;
        std::sort(days.begin(), days.end());
        return Recurrence{Weekly{n, days}};
    }
    if (unit == "month") {
        if (rest.empty()) return Recurrence{Monthly{n, std::nullopt}};
        if (rest.size() < 3 || rest[0] != "on" || rest[1] != "the") return std::nullopt;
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
            // Writing the number again and comparing checks the suffix and the spelling at once:
            // "15th" passes, while "15st", "015th" and "+15th" fail because 15 is written "15th".
            if (!number || *number < 1 || *number > 31 || ordinalNumber(*number) != rest[2]) return std::nullopt;
            return Recurrence{Monthly{n, *number}};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string MarkdownReminder::Recurrence::description() const {
    // One overload per alternative of the rule variant. std::visit does not compile if a new
    // alternative is added without one here.
    struct Writer {
        std::string operator()(const Daily& rule) const { return every(rule.every, "day"); }
        std::string operator()(const Weekdays&) const { return "every weekday"; }
        std::string operator()(const Weekly& rule) const {
            std::string text = every(rule.every, "week");
            for (std::size_t i = 0; i < rule.on.size(); ++i) {
                text += i == 0 ? " on " : ", ";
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
            const std::string ordinal = rule.ordinal == -1                          ? std::string("last")
                                        : rule.ordinal >= 1 && rule.ordinal <= 4 ? std::string(words[rule.ordinal - 1])
                                                                                  : ordinalNumber(rule.ordinal);
            return every(rule.every, "month") + " on the " + ordinal + " " + std::string(MarkdownWeekdays::name(rule.weekday));
        }
        std::string operator()(const Yearly& rule) const { return every(rule.every, "year"); }
    };
    return std::visit(Writer{}, rule);
}

std::optional<MarkdownReminder> MarkdownReminder::parse(std::string_view token) {
    // At least four characters means at least one between the brackets, so "(@)" is rejected and
    // the length taken below cannot wrap around.
    if (characterCount(token) < 4 || !token.starts_with("(@") || !token.ends_with(')')) return std::nullopt;
    return parseInner(token.substr(2, token.size() - 3));
}

std::optional<MarkdownReminder> MarkdownReminder::parseInner(std::string_view s) {
    MarkdownReminder reminder;
    // The snooze is cut off first because it stands last. Left in place, it would end up inside
    // the text read as the done day. The 10 below is the length of this marker.
    if (const auto at = findLastIgnoringCase(s, ", snoozed "); at != std::string_view::npos) {
        std::string_view after = s.substr(at + 10);
        // The "to " is optional when reading, though markdown() writes it.
        if (lowered(after.substr(0, 3)) == "to ") after.remove_prefix(3);
        const auto moment = Moment::parse(after);
        if (!moment) return std::nullopt;
        reminder.snooze = moment;
        s = s.substr(0, at);
    }
    if (const auto at = findLastIgnoringCase(s, doneMarker); at != std::string_view::npos) {
        const auto moment = Moment::parse(s.substr(at + doneMarker.size()));
        // A done mark is a plain day, so one with a time of day makes the token invalid.
        if (!moment || moment->time) return std::nullopt;
        reminder.done = moment->day;
        s = s.substr(0, at);
    }
    // The first comma ends the start moment, which has none itself. Later commas belong to the
    // repeat: "2025-06-02 9:00, every week on Mon, Thu" splits into "2025-06-02 9:00" and " every
    // week on Mon, Thu".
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
        return std::nullopt;
    }
    return reminder;
}

std::string MarkdownReminder::markdown(bool twelveHour) const {
    std::string text = "(@" + Moment{day, time}.written(twelveHour);
    if (recurrence) {
        text += ", " + recurrence->description();
        // Stays inside the repeat branch because parseInner refuses a done day without a repeat,
        // so writing one would give a token that cannot be read back.
        if (done) text += std::string(doneMarker) + done->iso();
    }
    if (snooze) text += ", snoozed to " + snooze->written(twelveHour);
    return text + ")";
}

}  // namespace tovu
