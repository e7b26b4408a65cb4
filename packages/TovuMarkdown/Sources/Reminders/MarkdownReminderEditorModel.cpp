/*
 * Keeps three things apart: the reminder as it was opened, a draft the pickers edit, and an
 * optional decision that ends the popover. change() folds them into one result, and a decision
 * outranks the draft. The circle's texts read the original, so edits in progress do not move them,
 * while the date, time and snooze texts read the draft. The occurrence is settled once in the
 * constructor, but the clock is asked again on each call, so comparisons with today can turn over
 * at midnight while the popover is open.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderEditorModel.h"

#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"

#include <algorithm>

namespace tovu {
namespace {

using Day = MarkdownReminder::Day;
using Moment = MarkdownReminder::Moment;
using Recurrence = MarkdownReminder::Recurrence;
using Change = MarkdownReminderLine::Change;

// Touches only an ASCII first letter: "every day" becomes "Every day", and text starting with a
// digit or a multi-byte UTF-8 character stays as it is.
std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Goes through the day count so month and year ends roll over: 31 January gives 1 February.
Day nextDay(const Day& day) { return Day::fromDaysSinceEpoch(day.daysSinceEpoch() + 1); }

// The occurrence the popover speaks about when its creator names none.
Moment shownOccurrence(const MarkdownReminder& reminder, bool isOpenItem, MarkdownReminder::Time defaultTime,
                       const platform::Calendar& calendar, Date now) {
    // An open item speaks about what is still due, even if that lies in the past: the snooze
    // first, otherwise the first occurrence after the day last done. Done on 5 May, a daily
    // reminder shows 6 May. A rule with no further occurrence falls back to the written day.
    if (isOpenItem) {
        if (reminder.snooze) return *reminder.snooze;
        const Day start = reminder.done ? nextDay(*reminder.done) : reminder.day;
        return {reminder.occurrenceOnOrAfter(start).value_or(reminder.day), reminder.time};
    }
    if (!reminder.recurrence && !reminder.snooze) return {reminder.day, reminder.time};
    const auto fires = reminder.upcomingFireDates(now, 1, defaultTime, calendar);
    if (fires.empty()) return {reminder.day, reminder.time};
    const auto& fire = fires.front();
    // A fire always has a time, while a snooze may have none, so the default time stands in before
    // comparing. On a match the snooze itself is returned, which keeps an untimed snooze untimed.
    if (reminder.snooze && fire.day == reminder.snooze->day &&
        fire.time == reminder.snooze->time.value_or(defaultTime)) {
        return *reminder.snooze;
    }
    // Takes the day from the fire but the time from the reminder; using the fire's time would show
    // the default time as if the user had written it.
    return {fire.day, reminder.time};
}

}  // namespace

// The empty choice must stay first, because repeatChoices() inserts directly behind it.
const std::vector<std::optional<Recurrence>>& MarkdownReminderEditorModel::plainRepeats() {
    static const std::vector<std::optional<Recurrence>> repeats{
        std::nullopt,
        Recurrence{Recurrence::Daily{1}},
        Recurrence{Recurrence::Weekdays{}},
        Recurrence{Recurrence::Weekly{1, {}}},
        Recurrence{Recurrence::Weekly{2, {}}},
        Recurrence{Recurrence::Monthly{1, std::nullopt}},
        Recurrence{Recurrence::Yearly{1}},
    };
    return repeats;
}

// The occurrence is worked out from the parameters `reminder`, `calendar` and `now`, which later
// initializers move from. Members initialize in declaration order, so `occurrence_` must stay
// declared before `calendar_`, `now_` and `draft_`.
MarkdownReminderEditorModel::MarkdownReminderEditorModel(MarkdownReminder reminder, std::optional<Moment> occurrence,
                                                         bool isOpenItem, MarkdownReminder::Time defaultTime,
                                                         bool offersEditAsText, std::optional<DoneAction> doneAction,
                                                         std::string title, platform::Calendar calendar,
                                                         std::function<Date()> now)
    : original_(reminder),
      occurrence_(occurrence ? *occurrence : shownOccurrence(reminder, isOpenItem, defaultTime, calendar, now())),
      defaultTime_(defaultTime),
      offersEditAsText_(offersEditAsText),
      doneAction_(doneAction),
      title_(std::move(title)),
      calendar_(std::move(calendar)),
      now_(std::move(now)),
      draft_(std::move(reminder)) {}

// A one-off follows its task box, and without a box there is nothing to tick. A repeating reminder
// ignores the box and goes by its done day.
std::optional<MarkdownReminderEditorModel::DoneAction> MarkdownReminderEditorModel::doneActionForLine(
    std::optional<MarkdownReminderLine::Task> task, const MarkdownReminder& reminder, Date now,
    const platform::Calendar& calendar) {
    if (!reminder.recurrence) {
        if (!task) return std::nullopt;
        return *task == MarkdownReminderLine::Task::done ? DoneAction::markNotDone : DoneAction::markDone;
    }
    if (!reminder.done) return DoneAction::markDone;
    const auto checked = reminder.occurrenceOnOrBefore(*reminder.done);
    // Done counts only while the occurrence it covers is today or later. A weekly Monday reminder
    // done on Monday offers "not done" that day and "done" again from Tuesday.
    if (checked && checked->daysSinceEpoch() >= Day::from(now, calendar).daysSinceEpoch())
        return DoneAction::markNotDone;
    return DoneAction::markDone;
}

std::string MarkdownReminderEditorModel::title(const std::optional<Recurrence>& recurrence) {
    return recurrence ? capitalized(recurrence->description()) : "Never";
}

void MarkdownReminderEditorModel::setDraft(MarkdownReminder draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    notify(Property::draft);
}

// Passing none withdraws a decision, after which change() answers from the draft again.
void MarkdownReminderEditorModel::setDecided(std::optional<Decision> decided) {
    if (decided == decided_) return;
    decided_ = std::move(decided);
    notify(Property::decided);
}

// Without a decision the edited draft is the result, and a draft edited back to its starting value
// gives none. With one, the draft no longer counts, so removing or ticking discards picker edits.
std::optional<Change> MarkdownReminderEditorModel::change() const {
    if (!decided_) {
        if (draft_ == original_) return std::nullopt;
        return Change::replace(draft_);
    }
    if (decided_->kind == Decision::Kind::editAsText || !decided_->change) return std::nullopt;
    const Change& change = *decided_->change;
    // A decision that would write back the reminder as it was opened is no change either.
    if (change.kind == Change::Kind::replace && change.reminder == original_) return std::nullopt;
    return change;
}

Date MarkdownReminderEditorModel::date() const {
    const auto& day = draft_.day;
    return calendar_.gregorianDate(day.year, day.month, day.day, 0, 0).value_or(now());
}

// Only the day moves; the draft's time, repeat and snooze stay.
void MarkdownReminderEditorModel::setDate(Date date) {
    draft_.day = Day::from(date, calendar_);
    notify(Property::draft);
}

std::string MarkdownReminderEditorModel::dateTitle() const { return text({draft_.day, std::nullopt}); }

void MarkdownReminderEditorModel::setHasTime(bool hasTime) {
    if (!hasTime) {
        draft_.time.reset();
    } else if (!draft_.time) {
        const auto clock = calendar_.gregorianComponents(now());
        // At 14:20 this gives 15:00; at 23:10 the remainder wraps hour 24 to 00:00.
        draft_.time = MarkdownReminder::Time{((clock ? clock->hour : 0) + 1) % 24, 0};
    }
    notify(Property::draft);
}

Date MarkdownReminderEditorModel::time() const {
    const Day today = Day::from(now(), calendar_);
    const auto at = draft_.time.value_or(defaultTime_);
    // The wall-time arguments settle days when the clocks change: a time that is skipped moves to
    // the next valid one, and a time that occurs twice means the first.
    return calendar_
        .gregorianDate(today.year, today.month, today.day, at.hour, at.minute, platform::Calendar::WallTime::nextValid,
                       platform::Calendar::WallTime::first)
        .value_or(now());
}

void MarkdownReminderEditorModel::setTime(Date time) {
    const auto clock = calendar_.gregorianComponents(time);
    const int64_t hour = clock ? clock->hour : 9;
    const int64_t minute = clock ? clock->minute : 0;
    draft_.time = MarkdownReminder::Time::make(hour, minute);
    notify(Property::draft);
}

std::vector<std::optional<Recurrence>> MarkdownReminderEditorModel::repeatChoices() const {
    auto choices = plainRepeats();
    // A repeat outside the plain list, such as every 3 days, is added as the second choice so the
    // picker can show and restore it. It comes from the original, so it stays on offer after the
    // draft has moved to another repeat.
    if (original_.recurrence && std::find(choices.begin(), choices.end(), original_.recurrence) == choices.end()) {
        choices.insert(choices.begin() + 1, original_.recurrence);
    }
    return choices;
}

std::optional<std::string> MarkdownReminderEditorModel::snoozeTitle() const {
    if (!draft_.snooze) return std::nullopt;
    return "Snoozed to " + text(*draft_.snooze);
}

void MarkdownReminderEditorModel::clearSnooze() {
    draft_.snooze.reset();
    notify(Property::draft);
}

// A repeating reminder can always be put off; a one-off only once its occurrence is today or
// earlier.
bool MarkdownReminderEditorModel::offersRemindLater() const {
    if (original_.recurrence) return true;
    return occurrence_.day.daysSinceEpoch() <= Day::from(now(), calendar_).daysSinceEpoch();
}

std::pair<std::string, std::string> MarkdownReminderEditorModel::laterTitles() const {
    if (occurrence_.day.daysSinceEpoch() > Day::from(now(), calendar_).daysSinceEpoch()) return {"+1 Day", "+1 Week"};
    return {"Tomorrow", "Next Week"};
}

bool MarkdownReminderEditorModel::remindLater(const MarkdownReminder::Later& later) {
    // Starts from the draft, so picker edits made before are carried into the decided replacement.
    const auto result = draft_.remindingLater(later, occurrence_, defaultTime_, now(), calendar_);
    if (!result) return false;
    setDecided(Decision::of(Change::replace(*result)));
    return true;
}

void MarkdownReminderEditorModel::remove() { setDecided(Decision::of(Change::remove())); }

void MarkdownReminderEditorModel::toggleDone() {
    if (!doneAction_) return;
    setDecided(Decision::of(*doneAction_ == DoneAction::markDone ? Change::complete() : Change::reopen()));
}

void MarkdownReminderEditorModel::editAsText() { setDecided(Decision::editAsText()); }

// The occurrence that ticking or unticking concerns. If the done day covers today or later, it is
// the one already checked.
Moment MarkdownReminderEditorModel::circleOccurrence() const {
    if (!original_.recurrence) return {original_.day, original_.time};
    if (original_.done) {
        const auto checked = original_.occurrenceOnOrBefore(*original_.done);
        if (checked && checked->daysSinceEpoch() >= Day::from(now(), calendar_).daysSinceEpoch())
            return {*checked, original_.time};
    }
    // Otherwise a trial tick on the original tells which day would be recorded as done, and
    // nothing is stored.
    const auto ticked = original_.ticked(now(), calendar_);
    if (ticked && ticked->done) return {*ticked->done, original_.time};
    return {original_.day, original_.time};
}

std::optional<std::string> MarkdownReminderEditorModel::circleNext() const {
    if (doneAction_ != DoneAction::markNotDone || !original_.recurrence) return std::nullopt;
    // Starts the day after the done day, since searching from the done day itself could return the
    // occurrence just checked.
    const Day start = original_.done ? nextDay(*original_.done) : original_.day;
    const auto next = original_.occurrenceOnOrAfter(start);
    if (!next) return std::nullopt;
    return "Next: " + text({*next, original_.time});
}

std::string MarkdownReminderEditorModel::circleSubtitle() const {
    std::string subtitle = text(circleOccurrence());
    if (original_.recurrence) subtitle += " \u00B7 " + capitalized(original_.recurrence->description());
    return subtitle;
}

std::string MarkdownReminderEditorModel::text(const Moment& moment) const {
    return MarkdownReminderWording::text(moment, calendar_, now());
}

}  // namespace tovu
