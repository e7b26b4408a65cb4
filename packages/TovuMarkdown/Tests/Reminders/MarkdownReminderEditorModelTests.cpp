#include "TovuMarkdown/Reminders/MarkdownReminderEditorModel.h"

#include "TovuTestSupport/Calendars.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using M = MarkdownReminderEditorModel;
using R = MarkdownReminder;
using Change = MarkdownReminderLine::Change;

using tovu::testing::newYork;
Date at(int64_t m, int64_t d, int64_t h, int64_t min) { return *newYork().gregorianDate(2026, m, d, h, min); }

struct MarkdownReminderEditorModelFixture {
    Date clock = at(3, 4, 10, 0);  // Wednesday
    M model(const char* token, std::optional<MarkdownReminderLine::Task> task = MarkdownReminderLine::Task::open) {
        const R reminder = *R::parse(token);
        const auto action = M::doneActionForLine(task, reminder, clock, newYork());
        return M(reminder, std::nullopt, task == MarkdownReminderLine::Task::open, {9, 0}, true, action, "Call Bob",
                 newYork(), [this] { return clock; });
    }
};

TEST(MarkdownReminderEditorModel, ChangesFromDraftAndDecision) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    MarkdownReminderEditorModelFixture f;
    auto model = f.model("(@2026-03-04 09:00, every week)");
    std::vector<M::Property> notified;
    model.setOnChange([&](M::Property property) { notified.push_back(property); });
    EXPECT_FALSE(model.change());
    // A day changed and changed back gives nothing; the setter notifies every time.
    const Date day = model.date();
    model.setDate(at(3, 9, 12, 0));
    EXPECT_EQ(model.change()->reminder->day, (R::Day{2026, 3, 9}));
    model.setDate(day);
    EXPECT_FALSE(model.change());
    model.setDate(day);
    EXPECT_EQ(notified.size(), 3u);
    // setDraft with the same value does not notify.
    model.setDraft(model.draft());
    EXPECT_EQ(notified.size(), 3u);

    // A time change then remove gives remove alone; then reminding later carries the new time.
    model.setTime(at(3, 4, 15, 30));
    model.remove();
    EXPECT_EQ(model.change(), Change::remove());
    EXPECT_TRUE(model.remindLater(R::Later::oneDay()));
    ASSERT_EQ(model.change()->kind, Change::Kind::replace);
    EXPECT_EQ(model.change()->reminder->markdown(false),
              "(@2026-03-04 15:30, every week, snoozed to 2026-03-05 09:00)");
    model.editAsText();
    EXPECT_FALSE(model.change());
    EXPECT_EQ(model.decided(), M::Decision::editAsText());
}

TEST(MarkdownReminderEditorModel, RemindLaterToTheOriginalGivesNoChange) {
    MarkdownReminderEditorModelFixture f;
    auto model = f.model("(@2026-03-04 09:00, every day, snoozed to 2026-03-04 18:00)");
    // Put off to exactly the next regular moment: the result is the reminder without its snooze.
    ASSERT_TRUE(model.remindLater(R::Later::at({{2026, 3, 5}, R::Time{9, 0}})));
    EXPECT_EQ(model.change()->reminder->markdown(false), "(@2026-03-04 09:00, every day)");
    auto plain = f.model("(@2026-03-04 09:00, every day)");
    ASSERT_TRUE(plain.remindLater(R::Later::at({{2026, 3, 5}, R::Time{9, 0}})));
    EXPECT_TRUE(plain.decided());
    EXPECT_FALSE(plain.change());
    EXPECT_FALSE(plain.remindLater(R::Later::at({{2026, 3, 4}, R::Time{9, 0}})));  // not after now
}

TEST(MarkdownReminderEditorModel, TimeSwitch) {
    MarkdownReminderEditorModelFixture f;
    f.clock = at(3, 4, 23, 40);
    auto model = f.model("(@2026-03-06)");
    model.setHasTime(true);
    EXPECT_EQ(model.draft().time, (R::Time{0, 0}));
    EXPECT_EQ(model.draft().day, (R::Day{2026, 3, 6}));
    model.setTime(at(3, 4, 7, 15));
    model.setHasTime(true);
    EXPECT_EQ(model.draft().time, (R::Time{7, 15}));
    EXPECT_EQ(model.time(), at(3, 4, 7, 15));
    model.setHasTime(false);
    EXPECT_FALSE(model.hasTime());
    EXPECT_EQ(model.time(), at(3, 4, 9, 0));  // the default time stands in
}

TEST(MarkdownReminderEditorModel, RepeatChoicesAndWords) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    MarkdownReminderEditorModelFixture f;
    const auto custom = f.model("(@2026-03-04, every 3 days)").repeatChoices();
    ASSERT_EQ(custom.size(), 8u);
    EXPECT_EQ(M::title(custom[1]), "Every 3 days");
    EXPECT_EQ(f.model("(@2026-03-04, every week)").repeatChoices().size(), 7u);
    EXPECT_EQ(M::title(std::nullopt), "Never");

    const auto snoozed = f.model("(@2026-03-04, snoozed to 2026-03-06)");
    EXPECT_EQ(snoozed.snoozeTitle(), "Snoozed to Fri, Mar 6");
    EXPECT_EQ(snoozed.occurrence(), (R::Moment{{2026, 3, 6}, std::nullopt}));  // an open item shows its snooze
    auto cleared = f.model("(@2026-03-04, snoozed to 2026-03-06)");
    cleared.clearSnooze();
    EXPECT_FALSE(cleared.snoozeTitle());
    EXPECT_EQ(cleared.change()->reminder->markdown(false), "(@2026-03-04)");

    EXPECT_EQ(f.model("(@2026-03-04)").laterTitles(), (std::pair<std::string, std::string>{"Tomorrow", "Next Week"}));
    EXPECT_EQ(f.model("(@2026-03-11)").laterTitles(), (std::pair<std::string, std::string>{"+1 Day", "+1 Week"}));
    EXPECT_FALSE(f.model("(@2026-03-11)").offersRemindLater());
    EXPECT_TRUE(f.model("(@2026-03-11, every week)").offersRemindLater());
    EXPECT_EQ(f.model("(@2027-01-02)").dateTitle(), "Sat, Jan 2, 2027");
}

TEST(MarkdownReminderEditorModel, DoneCircle) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    MarkdownReminderEditorModelFixture f;
    // A one-off reminder on a plain line has no done action.
    auto plain = f.model("(@2026-03-04)", std::nullopt);
    EXPECT_FALSE(plain.doneAction());
    EXPECT_FALSE(plain.isChecked());
    EXPECT_FALSE(plain.circleNext());
    plain.toggleDone();
    EXPECT_FALSE(plain.decided());

    // Ticked for today: shown done, the circle speaks of today and names the next one.
    auto ticked = f.model("(@2026-03-01, every day, done 2026-03-04)", std::nullopt);
    EXPECT_EQ(ticked.doneAction(), M::DoneAction::markNotDone);
    EXPECT_EQ(ticked.circleOccurrence(), (R::Moment{{2026, 3, 4}, std::nullopt}));
    EXPECT_EQ(ticked.circleNext(), "Next: Thu, Mar 5");
    EXPECT_EQ(ticked.circleSubtitle(), "Wed, Mar 4 \u00B7 Every day");
    ticked.toggleDone();
    EXPECT_EQ(ticked.change(), Change::reopen());
    // The next day the same line is open again.
    f.clock = at(3, 5, 8, 0);
    EXPECT_EQ(f.model("(@2026-03-01, every day, done 2026-03-04)", std::nullopt).doneAction(), M::DoneAction::markDone);
    // An open, ticked-before repeating item shows its first occurrence after the done day, overdue or not.
    EXPECT_EQ(f.model("(@2026-02-01, every day, done 2026-02-10)").occurrence(),
              (R::Moment{{2026, 2, 11}, std::nullopt}));
}

}  // namespace
}  // namespace tovu
