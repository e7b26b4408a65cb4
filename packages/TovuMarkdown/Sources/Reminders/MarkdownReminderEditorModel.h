#pragma once

#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"
#include "TovuPlatform/dates/Calendar.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The state behind the reminder popover: the reminder as written, the one occurrence the popover
// speaks about, an editable draft and the user's final decision, turned into at most one change of
// the token. Headless; a view binds to it and a presenter applies `change()` when it closes.
//
// Observation: `onChange` is called with the property that changed. Setting `draft` or `decided`
// notifies only when the value differs; the date, hasTime and time setters and clearSnooze()
// notify of `draft` on every call. Main thread only.
namespace tovu {

class MarkdownReminderEditorModel {
public:
    enum class DoneAction { markDone, markNotDone };
    struct Decision {
        enum class Kind { change, editAsText };
        Kind kind = Kind::change;
        std::optional<MarkdownReminderLine::Change> change;
        static Decision of(MarkdownReminderLine::Change change) { return {Kind::change, std::move(change)}; }
        static Decision editAsText() { return {Kind::editAsText, std::nullopt}; }
        friend bool operator==(const Decision&, const Decision&) = default;
    };
    enum class Property { draft, decided };

    // None, then every day, every weekday, every week, every 2 weeks, every month, every year.
    static const std::vector<std::optional<MarkdownReminder::Recurrence>>& plainRepeats();

    MarkdownReminderEditorModel(MarkdownReminder reminder, std::optional<MarkdownReminder::Moment> occurrence,
                                bool isOpenItem, MarkdownReminder::Time defaultTime, bool offersEditAsText,
                                std::optional<DoneAction> doneAction, std::string title, platform::Calendar calendar,
                                std::function<Date()> now = &Date::now);

    static std::optional<DoneAction> doneActionForLine(std::optional<MarkdownReminderLine::Task> task,
                                                       const MarkdownReminder& reminder, Date now,
                                                       const platform::Calendar& calendar);
    // "Never", or the repeat's phrase with a capital first letter.
    static std::string title(const std::optional<MarkdownReminder::Recurrence>& recurrence);

    const MarkdownReminder& original() const { return original_; }
    const MarkdownReminder::Moment& occurrence() const { return occurrence_; }
    MarkdownReminder::Time defaultTime() const { return defaultTime_; }
    bool offersEditAsText() const { return offersEditAsText_; }
    std::optional<DoneAction> doneAction() const { return doneAction_; }
    const std::string& title() const { return title_; }
    const platform::Calendar& calendar() const { return calendar_; }
    Date now() const { return now_(); }

    const MarkdownReminder& draft() const { return draft_; }
    void setDraft(MarkdownReminder draft);
    const std::optional<Decision>& decided() const { return decided_; }
    void setDecided(std::optional<Decision> decided);
    void setOnChange(std::function<void(Property)> handler) { onChange_ = std::move(handler); }

    // The change the popover ends with, if any.
    std::optional<MarkdownReminderLine::Change> change() const;

    // The draft's day as the start of that day (now() when it cannot be formed); setting takes
    // the day of the date.
    Date date() const;
    void setDate(Date date);
    std::string dateTitle() const;
    bool hasTime() const { return draft_.time.has_value(); }
    // On: keeps a time, or takes the next whole hour of now (the day does not move). Off: removes it.
    void setHasTime(bool hasTime);
    // Today at the draft's time (or the default time), for the time picker.
    Date time() const;
    void setTime(Date time);

    std::vector<std::optional<MarkdownReminder::Recurrence>> repeatChoices() const;
    std::optional<std::string> snoozeTitle() const;
    void clearSnooze();
    bool offersRemindLater() const;
    // ("+1 Day", "+1 Week") for an occurrence after today, ("Tomorrow", "Next Week") otherwise.
    std::pair<std::string, std::string> laterTitles() const;
    // Decides the reminder put off; false (and nothing decided) when that cannot be done.
    bool remindLater(const MarkdownReminder::Later& later);
    void remove();
    void toggleDone();
    void editAsText();
    bool isChecked() const { return doneAction_ == DoneAction::markNotDone; }

    MarkdownReminder::Moment circleOccurrence() const;
    std::optional<std::string> circleNext() const;
    std::string circleSubtitle() const;

private:
    void notify(Property property) {
        if (onChange_) onChange_(property);
    }
    std::string text(const MarkdownReminder::Moment& moment) const;

    MarkdownReminder original_;
    MarkdownReminder::Moment occurrence_;
    MarkdownReminder::Time defaultTime_;
    bool offersEditAsText_;
    std::optional<DoneAction> doneAction_;
    std::string title_;
    platform::Calendar calendar_;
    std::function<Date()> now_;
    MarkdownReminder draft_;
    std::optional<Decision> decided_;
    std::function<void(Property)> onChange_;
};

}  // namespace tovu
