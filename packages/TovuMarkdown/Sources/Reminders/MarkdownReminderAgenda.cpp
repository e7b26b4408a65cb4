/*
 * Sorts the reminders of a set of notes into agenda sections and words their due dates. A
 * classifier made for one listing fixes the current instant and day, then decides for a line which
 * section it belongs to and which moment to show, moving repeats on to a later occurrence where
 * needed. The listing collects the results in one bucket per section, orders them by instant and
 * returns the sections that have items. Days are compared as day numbers in the given calendar,
 * and times of day as instants.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderAgenda.h"

#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"
#include "TovuPlatform/dates/Calendar.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace tovu {
namespace {

using Agenda = MarkdownReminderAgenda;
using Section = Agenda::Section;
using Day = MarkdownReminder::Day;
using Time = MarkdownReminder::Time;
using Moment = MarkdownReminder::Moment;

// The moment shown may differ from the reminder's own day: it can be a snooze or a later
// occurrence of a repeat.
struct Classified {
    Section section;
    Moment shown;
    bool isSnoozed = false;
    bool isChecked = false;
};

// Keeps a reference to the calendar, which must outlive it. The current instant and day are fixed
// at construction, so lines of one listing are judged against the same clock even if midnight
// passes meanwhile.
class Classifier {
public:
    Classifier(Date now, const platform::Calendar& calendar)
        : now_(now), calendar_(calendar), today_(Day::from(now, calendar).daysSinceEpoch()) {}

    // The order of the cases matters, as the first match decides. A ticked task is completed
    // whatever its dates say; a plain line without a repeat ends in past, not overdue; tasks, and
    // plain repeats with a snooze or done day, can fall overdue.
    Classified classify(const MarkdownReminderLine& line) const {
        const MarkdownReminder& reminder = line.reminder;
        if (line.task == MarkdownReminderLine::Task::done) return {Section::completed, {reminder.day, reminder.time}};
        // A repeat completed for today or a later day stays in the list as checked on that
        // occurrence, before any snooze is looked at. Once that day is behind, this case no longer
        // applies and the line moves on to its next due moment.
        if (reminder.recurrence && reminder.done) {
            if (const auto checked = reminder.occurrenceOnOrBefore(*reminder.done);
                checked && checked->daysSinceEpoch() >= today_) {
                return {checked->daysSinceEpoch() == today_ ? Section::today : Section::upcoming,
                        {*checked, reminder.time},
                        false,
                        true};
            }
        }
        if (!line.task && !reminder.recurrence) {
            const Moment due = dueMoment(reminder);
            return {passed(due) ? Section::past : byDay(due.day), due, reminder.snooze.has_value()};
        }
        if (!line.task && !reminder.snooze && !reminder.done) {
            const Day shown = rolled(reminder);
            return {shown.daysSinceEpoch() == today_ ? Section::today : Section::upcoming, {shown, reminder.time}};
        }
        const Moment due = dueMoment(reminder);
        return {passed(due) ? Section::overdue : byDay(due.day), due, reminder.snooze.has_value()};
    }

    // Many lines share a day and time, and each conversion is a calendar computation: the answers
    // are kept for the one listing this classifier serves.
    std::optional<Date> date(const Moment& moment, Time missing) const {
        // The default time is filled in before the key is built, so a moment without a time shares
        // its entry with the same day at that explicit time. Failed conversions are stored as well
        // and are not tried again.
        const Time at = moment.time.value_or(missing);
        const std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t> key{moment.day.year, moment.day.month,
                                                                          moment.day.day, at.hour, at.minute};
        if (const auto found = dates_.find(key); found != dates_.end()) return found->second;
        const auto date =
            calendar_.gregorianDate(moment.day.year, moment.day.month, moment.day.day, at.hour, at.minute);
        dates_.emplace(key, date);
        return date;
    }

private:
    Moment dueMoment(const MarkdownReminder& reminder) const {
        if (reminder.snooze) return *reminder.snooze;
        // Searching from the day after the done day keeps the completed occurrence from coming up
        // again: with 2 June done, the search starts on 3 June. If no occurrence is found, the
        // reminder's own day is used.
        const Day start = reminder.done ? Day::fromDaysSinceEpoch(reminder.done->daysSinceEpoch() + 1) : reminder.day;
        return {reminder.occurrenceOnOrAfter(start).value_or(reminder.day), reminder.time};
    }

    // With a time, the moment has passed from that very instant on. Without one, or when it has no
    // valid instant, it passes when its day is over, so an untimed reminder for today stays under
    // today until midnight.
    bool passed(const Moment& moment) const {
        if (moment.time) {
            if (const auto at = date(moment, *moment.time)) return *at <= now_;
        }
        return moment.day.daysSinceEpoch() < today_;
    }

    // A day before today would also come out as upcoming, so callers rule out passed moments
    // first.
    Section byDay(const Day& day) const { return day.daysSinceEpoch() == today_ ? Section::today : Section::upcoming; }

    // A repeating reminder on a plain line that was never completed never falls overdue: it shows
    // its next occurrence that has not passed.
    Day rolled(const MarkdownReminder& reminder) const {
        // Starts at today at the earliest, so an old repeat does not show an occurrence from a day
        // gone by. A repeat that begins in the future starts from its own first day.
        const Day from = reminder.day.daysSinceEpoch() >= today_ ? reminder.day : Day::fromDaysSinceEpoch(today_);
        Day candidate = reminder.occurrenceOnOrAfter(from).value_or(reminder.day);
        // Captures candidate by reference, so it searches from the day after the current choice.
        // If nothing follows, the choice stays as it is.
        const auto next = [&] {
            return reminder.occurrenceOnOrAfter(Day::fromDaysSinceEpoch(candidate.daysSinceEpoch() + 1))
                .value_or(candidate);
        };
        const auto at = reminder.time ? date({candidate, reminder.time}, *reminder.time) : std::nullopt;
        if (at) {
            // For a daily 9:00 reminder seen at 10:00 on 5 June, the candidate 5 June has passed,
            // so 6 June is shown.
            if (*at <= now_) candidate = next();
        } else if (candidate.daysSinceEpoch() < today_) {
            candidate = next();
        }
        return candidate;
    }

    Date now_;
    const platform::Calendar& calendar_;
    int64_t today_;
    mutable std::map<std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t>, std::optional<Date>> dates_;
};

}  // namespace

std::string_view MarkdownReminderAgenda::rawValue(Section section) {
    // Indexed by the section's value, so the order must follow the enum. fromRawValue reads the
    // same names back, matching them exactly, letter case included.
    static constexpr std::string_view names[] = {"overdue", "today", "upcoming", "past", "completed"};
    return names[static_cast<int>(section)];
}

std::string_view MarkdownReminderAgenda::title(Section section) {
    static constexpr std::string_view titles[] = {"Overdue", "Today", "Upcoming", "Past", "Completed"};
    return titles[static_cast<int>(section)];
}

std::optional<Section> MarkdownReminderAgenda::fromRawValue(std::string_view raw) {
    for (const Section section : allCases) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

std::string MarkdownReminderAgenda::Item::place() const { return noteID + "#" + std::to_string(line.line); }

// The token tells apart different reminders standing on the same line, which share a place.
// Editing the token's text therefore changes the id.
std::string MarkdownReminderAgenda::Item::id() const { return place() + "#" + line.token; }

// A task can be completed while it is open, even without a repeat. A plain line has no box to
// tick, so it needs a repeat, beside which a done day can be written.
bool MarkdownReminderAgenda::Item::canComplete() const {
    if (line.task) return *line.task == MarkdownReminderLine::Task::open;
    return repeats();
}

// Returns a changed copy and leaves this item alone. The section is not worked out again, so the
// checked item keeps its place.
MarkdownReminderAgenda::Item MarkdownReminderAgenda::Item::showingChecked() const {
    Item copy = *this;
    copy.isChecked = true;
    return copy;
}

std::vector<MarkdownReminderAgenda::SectionItems> MarkdownReminderAgenda::sections(const std::vector<Note>& notes,
                                                                                   Date now, Time,
                                                                                   bool includingCompleted,
                                                                                   const platform::Calendar& calendar) {
    const Classifier classifier(now, calendar);
    struct Entry {
        Item item;
        Date order;
    };
    std::array<std::vector<Entry>, allCases.size()> buckets;
    for (const auto& note : notes) {
        for (const auto& line : note.reminders) {
            if (!includingCompleted && line.task == MarkdownReminderLine::Task::done) continue;
            const Classified found = classifier.classify(line);
            // An untimed item sorts as midnight of its day: ahead of timed ones that day where the
            // soonest comes first, behind them where the latest does. A moment with no valid
            // instant sorts as now.
            const Date order = classifier.date(found.shown, {0, 0}).value_or(now);
            // The section's value is the bucket index, so the values must run from 0 without gaps
            // up to the size of allCases.
            buckets[static_cast<std::size_t>(found.section)].push_back(
                {Item{note.id, line, found.shown.day, found.shown.time, found.section, found.isSnoozed,
                      found.isChecked},
                 order});
        }
    }
    std::vector<SectionItems> result;
    for (const Section section : allCases) {
        auto& bucket = buckets[static_cast<std::size_t>(section)];
        if (bucket.empty()) continue;
        const bool latestFirst = section == Section::past || section == Section::completed;
        // Sorting positions rather than whole entries keeps the moves of large items out of the sort.
        std::vector<std::size_t> positions(bucket.size());
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            // Swapping the operands, rather than negating the result, keeps equal instants equal.
            // The stable sort then leaves them in the order of notes and lines in both directions.
            return latestFirst ? bucket[b].order < bucket[a].order : bucket[a].order < bucket[b].order;
        });
        SectionItems items{section, {}};
        items.items.reserve(bucket.size());
        // Each position occurs once, so no item is moved from twice. The bucket's items are spent
        // after this loop.
        for (const std::size_t i : positions) items.items.push_back(std::move(bucket[i].item));
        result.push_back(std::move(items));
    }
    return result;
}

std::string MarkdownReminderAgenda::dueText(const Item& item, Date now, const platform::Calendar& calendar) {
    const Day today = Day::from(now, calendar);
    // Counts calendar days, not hours: from 23:50 to 00:10 the next day is a difference of 1 and
    // reads "Tomorrow".
    const int64_t difference = item.day.daysSinceEpoch() - today.daysSinceEpoch();
    // Noon stands in for a missing time so that the day can be formatted; midnight does not exist
    // in some zones on a day when the clocks change. The noon is not shown, as a time is added
    // below only if the item has one.
    const Time at = item.time.value_or(Time{12, 0});
    const Date date =
        calendar.gregorianDate(item.day.year, item.day.month, item.day.day, at.hour, at.minute).value_or(now);
    std::string text;
    if (difference == -1) {
        text = "Yesterday";
    } else if (difference == 0) {
        text = "Today";
    } else if (difference == 1) {
        text = "Tomorrow";
    } else {
        // The year appears when it is not the current one, and the weekday otherwise. The
        // neighbouring days are handled above, so on 31 December the next day still reads
        // "Tomorrow".
        text =
            MarkdownReminderWording::date(date, item.day.year == today.year ? "EEEMMMd" : "MMMdy", calendar.timeZone());
    }
    if (item.time) text += ", " + MarkdownReminderWording::shortTime(date, calendar.timeZone());
    return text;
}

}  // namespace tovu
