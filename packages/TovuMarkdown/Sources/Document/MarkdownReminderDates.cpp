// Date arithmetic, ticking and snoozing of a reminder: every step is integer arithmetic on day
// numbers; the calendar only converts between days and moments.
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/dates/CivilDays.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <limits>

namespace tovu {
namespace {

using Day = MarkdownReminder::Day;
using Recurrence = MarkdownReminder::Recurrence;
using Weekday = MarkdownReminder::Weekday;

// Floor rather than `/`, which truncates toward zero: day numbers before 1970 are negative and
// must still fall into the right week.
constexpr int64_t floorDiv(int64_t a, int64_t b) { return platform::floorDivision(a, b); }
// Stays in 0 to b - 1 for a negative `a` as well: mod(-1, 7) is -1 - (-1) * 7 = 6.
constexpr int64_t mod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }
// a rounded up to the next multiple of n (a ≥ 0, n ≥ 1).
constexpr int64_t roundUp(int64_t a, int64_t n) { return (a + n - 1) / n * n; }

constexpr int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
    return platform::civilDayNumber(year, month, day);
}

// The two bounds of all stepping; a day number outside them is turned into "no day" rather than
// into a year 0 or 10000.
constexpr int64_t firstDay = dayNumber(1, 1, 1);      // -719162
constexpr int64_t lastDay = dayNumber(9999, 12, 31);  // 2932896
static_assert(firstDay == -719162);

// The gate from computed day numbers back to days, since `fromDaysSinceEpoch` itself does not
// check the result.
std::optional<Day> validDay(int64_t number) {
    if (number < firstDay || number > lastDay) return std::nullopt;
    return Day::fromDaysSinceEpoch(number);
}

// Weeks run Monday to Sunday. Day 0 is a Thursday, so adding 3 puts the Monday of week 0 at day
// -3; the weekly rule inverts this with 7 * u - 3.
int64_t weekOf(int64_t number) { return floorDiv(number + 3, 7); }
// Monday 0 to Sunday 6, matching the raw values of `Weekday`: day 0 gives 3, Thursday.
int64_t weekdayIndex(int64_t number) { return mod(number + 3, 7); }

// Whether the value can be stepped at all: a valid start and a rule inside the text form's ranges.
bool steppable(const MarkdownReminder& reminder) {
    // The range check also guarantees intervals of at least 1, without which `roundUp` would
    // divide by zero.
    return reminder.day.isValid() && (!reminder.recurrence || reminder.recurrence->isInRange());
}

// Finds the ordinal-th given weekday of a month, or the last one for -1; none for a month outside
// years 1-9999.
std::optional<Day> nthWeekday(int64_t ordinal, Weekday weekday, int64_t monthIndex) {
    const auto first = Day::clamped(monthIndex, 1);
    if (!first) return std::nullopt;
    const int64_t start = first->daysSinceEpoch();
    const int64_t length = Day::length(first->month, first->year);
    const int64_t wanted = MarkdownWeekdays::rawValue(weekday);
    if (ordinal == -1) {
        const int64_t last = start + length - 1;
        // Walks back from the month's last day. If it ends on a Wednesday (2) and Friday (4) is
        // wanted, mod(2 - 4, 7) = 5 days back is the last Friday.
        return validDay(last - mod(weekdayIndex(last) - wanted, 7));
    }
    // Steps to the first match, then on by whole weeks. With the 1st a Wednesday, the second
    // Monday is 1 + mod(0 - 2, 7) + 7 = the 13th. Ordinals up to 4 reach at most the 28th, so the
    // result stays in the month.
    return validDay(start + mod(wanted - weekdayIndex(start), 7) + (ordinal - 1) * 7);
}

// Month stepping: the candidate of each month computed from the start afresh, so clamping to a
// short month never drifts.
template <typename Candidate>
std::optional<int64_t> monthly(int64_t every, const Day& start, int64_t from, Candidate candidate) {
    const auto fromDay = Day::fromDaysSinceEpoch(from);
    // Rounds the months elapsed up to the interval: every 2 months from January, asked from April,
    // gives roundUp(3, 2) = 4, which is May.
    const int64_t offset = roundUp(std::max<int64_t>(0, fromDay.monthIndex() - start.monthIndex()), every);
    // Two candidates suffice. The first may lie in the month of `from` but before it, as the 15th
    // does when asked from the 20th; the second is in a later month and so cannot be too early.
    for (const int64_t index : {start.monthIndex() + offset, start.monthIndex() + offset + every}) {
        const std::optional<Day> day = candidate(index);
        if (!day) return std::nullopt;
        if (day->daysSinceEpoch() >= from) return day->daysSinceEpoch();
    }
    return std::nullopt;
}

// The search the other operations build on: the earliest occurrence that is neither before `x` nor
// before the start, as a day number. The start day itself need not be an occurrence: a weekday
// rule starting on a Saturday first occurs on Monday.
std::optional<int64_t> onOrAfter(const MarkdownReminder& reminder, int64_t x) {
    if (!steppable(reminder)) return std::nullopt;
    const int64_t s = reminder.day.daysSinceEpoch();
    if (!reminder.recurrence) return s >= x ? std::optional<int64_t>(s) : std::nullopt;
    const int64_t from = std::max(s, x);
    // `x` may come from a stored day far past the calendar, so it is turned away before any
    // stepping.
    if (from > lastDay) return std::nullopt;
    const auto stepping = [&](int64_t n) -> std::optional<int64_t> {
        // Counts whole intervals from the start, so the phase never depends on `x`: every 3 days
        // from day 10, asked from 15, gives 10 + roundUp(5, 3) = 16.
        const int64_t result = s + roundUp(from - s, n);
        return result <= lastDay ? std::optional<int64_t>(result) : std::nullopt;
    };
    const Day& start = reminder.day;
    const auto& rule = reminder.recurrence->rule;
    std::optional<int64_t> result;
    if (const auto* daily = std::get_if<Recurrence::Daily>(&rule)) {
        result = stepping(daily->every);
    } else if (std::holds_alternative<Recurrence::Weekdays>(rule)) {
        int64_t day = from;
        while (weekdayIndex(day) >= 5) ++day;
        result = day;
    } else if (const auto* weekly = std::get_if<Recurrence::Weekly>(&rule)) {
        if (weekly->on.empty()) {
            result = stepping(7 * weekly->every);
        } else {
            const int64_t startWeek = weekOf(s);
            // The interval counts calendar weeks from the week holding the start, not spans of
            // seven days after it.
            const int64_t week = startWeek + roundUp(weekOf(from) - startWeek, weekly->every);
            // The first week may hold only listed days before `from`. Every 2 weeks on Mon, Thu,
            // asked from the Friday of an active week, finds nothing there and takes the Monday
            // two weeks later.
            for (const int64_t u : {week, week + weekly->every}) {
                // The earliest listed day of the week that is not before `from` (lists read from
                // text are sorted; a coded one may not be).
                std::optional<int64_t> best;
                for (const Weekday day : weekly->on) {
                    const int64_t candidate = 7 * u - 3 + MarkdownWeekdays::rawValue(day);
                    if (candidate >= from && (!best || candidate < *best)) best = candidate;
                }
                if (best) {
                    result = best;
                    break;
                }
            }
        }
    } else if (const auto* month = std::get_if<Recurrence::Monthly>(&rule)) {
        // Without a day of its own the rule uses the start's. `clamped` shortens it month by
        // month: 31 gives April 30, then May 31 again.
        const int64_t dayOfMonth = month->day.value_or(start.day);
        result = monthly(month->every, start, from, [&](int64_t index) { return Day::clamped(index, dayOfMonth); });
    } else if (const auto* nth = std::get_if<Recurrence::MonthlyWeekday>(&rule)) {
        result = monthly(nth->every, start, from,
                         [&](int64_t index) { return nthWeekday(nth->ordinal, nth->weekday, index); });
    } else if (const auto* yearly = std::get_if<Recurrence::Yearly>(&rule)) {
        const int64_t offset =
            roundUp(std::max<int64_t>(0, Day::fromDaysSinceEpoch(from).year - start.year), yearly->every);
        // Again two candidates, each taken from the start day: yearly from 2024-02-29, asked from
        // 2025-03-01, rejects 2025-02-28 and gives 2026-02-28, while 2028 gets the 29th back.
        for (const int64_t year : {start.year + offset, start.year + offset + yearly->every}) {
            const auto day = Day::clamped(year * 12 + start.month - 1, start.day);
            if (!day) break;
            if (day->daysSinceEpoch() >= from) {
                result = day->daysSinceEpoch();
                break;
            }
        }
    }
    // Listed weekdays are computed without a bound, so the week holding 9999-12-31 can yield a day
    // of year 10000; it is dropped here.
    if (result && *result > lastDay) return std::nullopt;
    return result;
}

// The latest occurrence not after `x`, found through `onOrAfter` alone, so a new kind of rule
// needs no backward stepping of its own.
std::optional<int64_t> onOrBefore(const MarkdownReminder& reminder, int64_t x) {
    if (!steppable(reminder)) return std::nullopt;
    const int64_t s = reminder.day.daysSinceEpoch();
    if (x < s) return std::nullopt;
    if (!reminder.recurrence) return s;
    // Nothing lies after the last valid day, so a later x asks the same question.
    x = std::min(x, lastDay);
    // Looks back 1, 2, 4, 8... days until an occurrence lies between the probe and `x`. Every 10
    // days from day 100 with x = 125: probes 124, 123 and 121 all give 130, then 117 gives 120.
    // Doubling keeps the probes few even for long intervals.
    for (int64_t gap = 1;; gap *= 2) {
        const int64_t probe = std::max(x - gap, s);
        auto found = onOrAfter(reminder, probe);
        if (found && *found <= x) {
            // The first hit need not be the latest: a daily rule probed at x - 1 finds that day,
            // and this walk moves on to `x`.
            while (true) {
                const auto next = onOrAfter(reminder, *found + 1);
                if (!next || *next > x) break;
                found = next;
            }
            return found;
        }
        // The probe has reached the start, so the rule has no occurrence up to `x`, as for a
        // weekday rule started on a Saturday and asked for that Sunday.
        if (probe == s) return std::nullopt;
    }
}

std::optional<Day> toDay(std::optional<int64_t> number) {
    if (!number) return std::nullopt;
    return validDay(*number);
}

int64_t today(Date now, const platform::Calendar& calendar) { return Day::from(now, calendar).daysSinceEpoch(); }

}  // namespace

// Day arithmetic.

bool Day::isValid() const { return make(year, month, day).has_value(); }

int64_t Day::daysSinceEpoch() const {
    // Fields far outside any calendar only come from coded data; bounding them keeps the
    // arithmetic free of overflow, and such days are never stepped.
    constexpr int64_t bound = int64_t{1} << 40;
    return dayNumber(std::clamp(year, -bound, bound), std::clamp(month, -bound, bound), std::clamp(day, -bound, bound));
}

Day Day::fromDaysSinceEpoch(int64_t number) {
    constexpr int64_t bound = int64_t{1} << 50;
    // Bounds the number before conversion, so extreme input saturates.
    const auto civil = platform::civilDate(std::clamp(number, -bound, bound));
    return Day{civil.year, civil.month, civil.day};
}

int64_t Day::length(int64_t month, int64_t year) {
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    // Century years are leap only when divisible by 400: 1900 has 28 days in February, 2000 has
    // 29.
    if (month == 2) return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    return 31;
}

std::optional<Day> Day::clamped(int64_t monthIndex, int64_t day) {
    // Inverts `monthIndex()`: 2024 * 12 + 1 = 24289 splits into year 2024 and remainder 1,
    // February; a day of 31 there becomes 29.
    const int64_t year = floorDiv(monthIndex, 12);
    const int64_t month = mod(monthIndex, 12) + 1;
    if (year < 1 || year > 9999 || day < 1) return std::nullopt;
    return Day{year, month, std::min(day, length(month, year))};
}

Weekday Day::weekday() const { return static_cast<Weekday>(weekdayIndex(daysSinceEpoch())); }

std::optional<Day> Day::adding(int64_t days) const {
    constexpr int64_t bound = int64_t{1} << 50;
    // The step is bounded before the addition, so a huge count ends as none instead of
    // overflowing.
    return validDay(daysSinceEpoch() + std::clamp(days, -bound, bound));
}

Day Day::from(Date date, const platform::Calendar& calendar) {
    if (const auto components = calendar.gregorianComponents(date)) {
        if (const auto day = make(components->year, components->month, components->day)) return *day;
    }
    return Day{1970, 1, 1};
}

std::optional<Date> MarkdownReminder::Moment::fireDate(Time defaultTime, const platform::Calendar& calendar) const {
    const Time at = time.value_or(defaultTime);
    return calendar.gregorianDate(day.year, day.month, day.day, at.hour, at.minute);
}

// Occurrences.

std::optional<Day> MarkdownReminder::occurrenceOnOrAfter(Day x) const {
    return toDay(onOrAfter(*this, x.daysSinceEpoch()));
}

std::optional<Day> MarkdownReminder::occurrenceOnOrBefore(Day x) const {
    return toDay(onOrBefore(*this, x.daysSinceEpoch()));
}

std::optional<Day> MarkdownReminder::firstOpen() const {
    // `done` covers everything up to and including its day, whether or not that day is an
    // occurrence, so the search resumes the day after.
    return toDay(onOrAfter(*this, done ? done->daysSinceEpoch() + 1 : day.daysSinceEpoch()));
}

std::optional<Date> MarkdownReminder::fireDate(Day on, Time defaultTime, const platform::Calendar& calendar) const {
    return Moment{on, time}.fireDate(defaultTime, calendar);
}

bool MarkdownReminder::isDue(Day occurrence, Date now, const platform::Calendar& calendar) const {
    // Without a time the occurrence is due for the whole of its day, regardless of any default
    // alert time.
    if (!time) return today(now, calendar) >= occurrence.daysSinceEpoch();
    const auto date = fireDate(occurrence, *time, calendar);
    // A moment the calendar cannot form counts as due, so it does not hold the occurrence back.
    return !date || *date <= now;
}

std::vector<MarkdownReminder::FireMoment> MarkdownReminder::upcomingFireDates(
    Date after, int64_t limit, Time defaultTime, const platform::Calendar& calendar) const {
    std::vector<FireMoment> moments;
    if (limit <= 0) return moments;
    const Time at = time.value_or(defaultTime);
    if (snooze) {
        const Time snoozeTime = snooze->time.value_or(defaultTime);
        // A snooze still ahead comes first, and regular alerts at or before it are left out
        // because the rest is collected after its date. The copy has no snooze, so the recursion
        // goes one level deep. A snooze already past is ignored.
        if (const auto date = snooze->fireDate(defaultTime, calendar); date && *date > after) {
            moments.push_back({snooze->day, snoozeTime, *date});
            MarkdownReminder rest = *this;
            rest.snooze.reset();
            const auto more = rest.upcomingFireDates(*date, limit - 1, defaultTime, calendar);
            moments.insert(moments.end(), more.begin(), more.end());
            return moments;
        }
    }
    // A time outside the clock can never be formed; without this the scan would walk every
    // occurrence to the year 9999.
    if (!Time::make(at.hour, at.minute)) return moments;
    // Starting a day early is harmless, since dates not later than `after` are filtered out below.
    int64_t scan = today(after, calendar) - 1;
    if (done) scan = std::max(scan, done->daysSinceEpoch() + 1);
    while (static_cast<int64_t>(moments.size()) < limit) {
        const auto occurrence = toDay(onOrAfter(*this, scan));
        if (!occurrence) break;
        if (const auto date = fireDate(*occurrence, defaultTime, calendar); date && *date > after) {
            moments.push_back({*occurrence, at, *date});
        }
        if (!recurrence) break;
        // Moves strictly forward, even past an occurrence that was filtered out, so the loop ends
        // at the limit or at the last valid day.
        scan = occurrence->daysSinceEpoch() + 1;
    }
    return moments;
}

// Ticking and snoozing.

std::optional<Day> MarkdownReminder::checkedOccurrence(Date now, const platform::Calendar& calendar) const {
    if (!recurrence || !done) return std::nullopt;
    const auto checked = onOrBefore(*this, done->daysSinceEpoch());
    // A tick holds through the occurrence's own day and then lapses: a weekly reminder done on
    // Monday is checked on Monday and open again on Tuesday.
    if (!checked || *checked < today(now, calendar)) return std::nullopt;
    return toDay(checked);
}

bool MarkdownReminder::isChecked(Date now, const platform::Calendar& calendar) const {
    return checkedOccurrence(now, calendar).has_value();
}

std::optional<Date> MarkdownReminder::uncheckDate(Date now, const platform::Calendar& calendar) const {
    const auto checked = checkedOccurrence(now, calendar);
    if (!checked) return std::nullopt;
    const auto next = checked->adding(1);
    if (!next) return std::nullopt;
    // Midnight of the following day is when `checkedOccurrence` starts to give none for this tick.
    return calendar.gregorianDate(next->year, next->month, next->day, 0, 0);
}

std::optional<MarkdownReminder> MarkdownReminder::ticked(Date now, const platform::Calendar& calendar) const {
    if (!recurrence || !steppable(*this)) return std::nullopt;
    MarkdownReminder result = *this;
    // Ticking ends a pending snooze; `unticked` leaves one in place.
    result.snooze.reset();
    const auto previous = done ? onOrBefore(*this, done->daysSinceEpoch()) : std::nullopt;
    auto due = onOrBefore(*this, today(now, calendar));
    // Today's occurrence may have a time still to come; one step back is then enough, as an
    // occurrence on an earlier day is already due.
    if (due && !isDue(*toDay(due), now, calendar)) due = onOrBefore(*this, *due - 1);
    // Ticks the latest due occurrence and so passes over missed ones: a daily reminder done on
    // Monday and ticked on Thursday becomes done Thursday.
    if (due && (!previous || *previous < *due)) {
        result.done = toDay(due);
        return result;
    }
    // Everything due is already done, so this ticks ahead: a daily 18:00 reminder done yesterday
    // and ticked at 09:00 becomes done today.
    const auto next = toDay(onOrAfter(*this, done ? done->daysSinceEpoch() + 1 : day.daysSinceEpoch()));
    if (!next) return std::nullopt;
    result.done = next;
    return result;
}

std::optional<MarkdownReminder> MarkdownReminder::unticked() const {
    if (!recurrence || !done) return std::nullopt;
    MarkdownReminder result = *this;
    const auto checked = onOrBefore(*this, done->daysSinceEpoch());
    // Steps `done` back to the occurrence before the checked one, or clears it when there is none:
    // weekly, done on the 15th, becomes done on the 8th.
    result.done = checked ? toDay(onOrBefore(*this, *checked - 1)) : std::nullopt;
    return result;
}

std::optional<MarkdownReminder::Edit> MarkdownReminder::advanceEdit(platform::Utf16Range line, std::u16string_view text,
                                                                    bool togglingChecked, Date now,
                                                                    const platform::Calendar& calendar) {
    const auto found = tokens(text, line);
    // Any second token on the line, even one that does not parse, makes the target ambiguous and
    // gives no edit.
    if (found.size() != 1 || !found[0].reminder || !found[0].reminder->recurrence) return std::nullopt;
    const MarkdownReminder& reminder = *found[0].reminder;
    bool untick = false;
    if (togglingChecked && reminder.done) {
        const auto checked = onOrBefore(reminder, reminder.done->daysSinceEpoch());
        // The same test as `isChecked`. A checked box whose tick has lapsed is therefore ticked
        // forward instead of unticked.
        untick = checked && *checked >= today(now, calendar);
    }
    const auto changed = untick ? reminder.unticked() : reminder.ticked(now, calendar);
    if (!changed) return std::nullopt;
    const std::string old = platform::toUTF8(platform::substring(text, found[0].range));
    // The rewritten token keeps the clock style of the old text, not that of the locale.
    return Edit{found[0].range, platform::toUTF16(changed->markdown(clockStyle(old)))};
}

std::optional<MarkdownReminder> MarkdownReminder::remindingLater(const Later& later, const Moment& occurrence,
                                                                 Time defaultTime, Date now,
                                                                 const platform::Calendar& calendar) const {
    Moment target = later.moment;
    if (later.kind != Later::Kind::at) {
        // Counts from today for an overdue occurrence, so the result is not in the past: Monday's
        // reminder put off one day on Thursday goes to Friday. An occurrence still ahead counts
        // from its own day.
        const int64_t base = std::max(today(now, calendar), occurrence.day.daysSinceEpoch());
        const auto day = validDay(base + (later.kind == Later::Kind::oneDay ? 1 : 7));
        if (!day) return std::nullopt;
        target = Moment{*day, occurrence.time};
    }
    const auto date = target.fireDate(defaultTime, calendar);
    if (!date || *date <= now) return std::nullopt;
    MarkdownReminder result = *this;
    // A one-off reminder is itself moved to the target; a repeating one keeps its start and rule,
    // and takes the target as a snooze.
    if (!recurrence) {
        result.day = target.day;
        result.time = target.time;
        result.snooze.reset();
        return result;
    }
    MarkdownReminder regular = *this;
    regular.snooze.reset();
    const auto next = regular.upcomingFireDates(now, 1, defaultTime, calendar);
    // When the target is just the next regular alert, a snooze would add nothing, so any existing
    // one is cleared instead. The copy without a snooze is needed so that the comparison sees the
    // rule's own alert.
    if (!next.empty() && next[0].date == *date && next[0].day == target.day) {
        result.snooze.reset();
    } else {
        result.snooze = target;
    }
    return result;
}

}  // namespace tovu
