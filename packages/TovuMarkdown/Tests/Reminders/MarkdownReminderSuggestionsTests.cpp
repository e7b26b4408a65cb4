/*
 * Checks which reminder tokens a typed query suggests, and the lists that build a reminder step by
 * step. Queries run against fixed New York instants in early March 2026, so relative words such as
 * "tomorrow" have one right answer. Two helpers flatten the suggested items into one string, which
 * lets a single comparison cover content, order and count. The token helper also sends its items
 * back through the reminder parser, so a suggestion that cannot be read again fails too.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderSuggestions.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuTestSupport/Calendars.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using R = MarkdownReminder;
namespace S = MarkdownReminderSuggestions;

using tovu::testing::newYork;
// Only the day and the time vary; 6 March 2026 is a Friday, which the weekday rows below rely on.
Date at(int64_t d, int64_t h, int64_t min) { return *newYork().gregorianDate(2026, 3, d, h, min); }

// The items' tokens, one per line; every suggested token must read back as a reminder.
std::string tokens(std::string_view query, Date now, bool twelveHour = false) {
    std::string out;
    for (const auto& item : S::items(query, now, newYork(), twelveHour)) {
        EXPECT_EQ(item.subtitle, item.text);
        EXPECT_FALSE(item.action);
        const auto reminder = R::parse(item.text);
        EXPECT_TRUE(reminder) << item.text;
        if (reminder) {
            // Writing the parsed reminder on the same clock must give identical text, so a token
            // that parses but is spelled differently, say 9:30 for 09:30, fails here.
            EXPECT_EQ(reminder->markdown(twelveHour), item.text);
        }
        out += item.text + "\n";
    }
    return out;
}

std::string titles(std::string_view query, Date now) {
    std::string out;
    for (const auto& item : S::items(query, now, newYork(), true)) out += item.title + "\n";
    return out;
}

TEST(MarkdownReminderSuggestions, Queries) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    // 16:59 is one minute short of the 5pm rows: from there 5pm still means today, while at 17:00
    // sharp it moves to the 7th, so a time equal to now counts as past.
    const Date friday = at(6, 16, 59), saturday = at(7, 10, 0), sunday = at(8, 10, 0);
    struct Row {
        const char* query;
        Date now;
        std::string expected;
    };
    // A day already reached moves on: "fri" on Friday gives the 13th and "3/1" gives 2027. A month
    // prefix with two readings, such as "ma" for March or May, gives nothing, as does a bare "5".
    // "daily" has no day, so it is paired with the days of the empty query, while a bare "every"
    // lists six rules for today alone. "fri every week" also offers every weekday, because the
    // typed word begins that one too.
    const Row rows[] = {
        // Empty: today, tomorrow, this weekend, next week, without the ones that repeat a day.
        {"", friday, "(@2026-03-06)\n(@2026-03-07)\n(@2026-03-09)\n"},
        {"", saturday, "(@2026-03-07)\n(@2026-03-08)\n(@2026-03-09)\n"},
        {"", sunday, "(@2026-03-08)\n(@2026-03-09)\n(@2026-03-14)\n"},
        {"5pm", friday, "(@2026-03-06 17:00)\n"},
        {"5pm", at(6, 17, 0), "(@2026-03-07 17:00)\n"},
        {"5", friday, ""},
        {"at 5", friday, ""},
        {"tomorrow at 5 pm", friday, "(@2026-03-07 17:00)\n"},
        {"tomorrow 5pm", friday, "(@2026-03-07 17:00)\n"},
        {"tomorrow at noon", friday, "(@2026-03-07 12:00)\n"},
        {"tomorrow 0:05", friday, "(@2026-03-07 00:05)\n"},
        {"t", friday, "(@2026-03-06)\n(@2026-03-07)\n(@2026-03-10)\n(@2026-03-12)\n"},
        {"t", sunday, "(@2026-03-08)\n(@2026-03-09)\n(@2026-03-10)\n(@2026-03-12)\n(@2026-03-14)\n"},
        {"fri", friday, "(@2026-03-13)\n"},
        {"in 1 week", friday, "(@2026-03-13)\n"},
        {"in 2 days", friday, "(@2026-03-08)\n"},
        {"in 0 days", friday, ""},
        {"in 366 days", friday, ""},
        {"3/15", friday, "(@2026-03-15)\n"},
        {"3/1", friday, "(@2027-03-01)\n"},
        {"3/15/27", friday, "(@2027-03-15)\n"},
        {"2/29", friday, ""},  // 2027 has no February 29 either
        {"2/30", friday, ""},
        {"mar 15", friday, "(@2026-03-15)\n"},
        {"15 mar", friday, "(@2026-03-15)\n"},
        {"march 15th", friday, "(@2026-03-15)\n"},
        {"ma 15", friday, ""},
        {"ju 4", friday, ""},
        {"jun 4", friday, "(@2026-06-04)\n"},
        {"jul 4", friday, "(@2026-07-04)\n"},
        {"2026-03-15", friday, "(@2026-03-15)\n"},
        {"daily", friday, "(@2026-03-06, every day)\n(@2026-03-07, every day)\n(@2026-03-09, every day)\n"},
        {"tomorrow weekly", friday, "(@2026-03-07, every week)\n"},
        {"every", friday,
         "(@2026-03-06, every day)\n(@2026-03-06, every weekday)\n(@2026-03-06, every week)\n(@2026-03-06, every 2 "
         "weeks)\n"
         "(@2026-03-06, every month)\n(@2026-03-06, every month on the first Friday)\n"},
        {"tomorrow every day at 5pm", friday, ""},
        {"fri every week", friday, "(@2026-03-13, every week)\n(@2026-03-13, every weekday)\n"},
        {"every month on the last sun", sunday,
         "(@2026-03-08, every month on the last Sunday)\n(@2026-03-09, every month on the last Sunday)\n"
         "(@2026-03-14, every month on the last Sunday)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(tokens(row.query, row.now), row.expected);
    }
    // The flag changes how the time is written, not how it is read: 0:05 is still five past
    // midnight and comes out as 12:05 AM.
    EXPECT_EQ(tokens("tomorrow 5pm", friday, true), "(@2026-03-07 5:00 PM)\n");
    EXPECT_EQ(tokens("tomorrow 0:05", friday, true), "(@2026-03-07 12:05 AM)\n");
}

TEST(MarkdownReminderSuggestions, Titles) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    const Date friday = at(6, 16, 0);
    // The formatted time has U+202F, a narrow no-break space, before PM; a plain space in the
    // expected text would not match.
    const std::string narrow = "\u202F";
    EXPECT_EQ(titles("tomorrow 5pm", friday), "Tomorrow \u00B7 Sat, Mar 7, 5:00" + narrow + "PM\n");
    EXPECT_EQ(titles("fri weekly", friday), "Friday \u00B7 Fri, Mar 13, every week\n");
    EXPECT_EQ(titles("mar 15", friday), "Sun, Mar 15\n");
    EXPECT_EQ(titles("in 3 days", friday), "In 3 days \u00B7 Mon, Mar 9\n");
    EXPECT_EQ(titles("", friday), "Today \u00B7 Fri, Mar 6\nTomorrow \u00B7 Sat, Mar 7\nNext week \u00B7 Mon, Mar 9\n");
}

TEST(MarkdownReminderSuggestions, StepByStepLists) {
    using Action = MarkdownCompletionItem::Action;
    const Date friday = at(6, 16, 0);
    const auto start = S::startItems("", friday, newYork(), false);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[2].text, "(@2026-03-09)");
    EXPECT_EQ(start[2].title, "Next Week");
    EXPECT_EQ(start[3].action, Action::pickDate);
    EXPECT_EQ(start[3].title, "Select\u2026");
    // Without a matching day the list is empty, so the Select row does not appear by itself.
    EXPECT_TRUE(S::startItems("zzz", friday, newYork(), false).empty());
    EXPECT_EQ(S::startItems("tomorrow", friday, newYork(), false).size(), 2u);

    const R plain{R::Day{2026, 3, 6}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    R timed = plain;
    timed.time = R::Time{9, 0};
    R repeating = plain;
    repeating.recurrence = R::Recurrence{R::Recurrence::Daily{1}};
    const auto actions = [](const std::vector<MarkdownCompletionItem>& items) {
        std::vector<std::optional<Action>> out;
        for (const auto& item : items) out.push_back(item.action);
        return out;
    };
    // A step drops out once its part is set: a time removes pickTime, while a repeat leaves just
    // finish, even though no time was chosen.
    EXPECT_EQ(actions(S::stepItems(plain)),
              (std::vector<std::optional<Action>>{Action::pickTime, Action::showRepeats, Action::finish}));
    EXPECT_EQ(actions(S::stepItems(timed)), (std::vector<std::optional<Action>>{Action::showRepeats, Action::finish}));
    EXPECT_EQ(actions(S::stepItems(repeating)), (std::vector<std::optional<Action>>{Action::finish}));
    // The titles come from the reminder's day, Friday the 6th, but the text is just the piece that
    // goes into the token, starting at its comma.
    const auto repeats = S::repeatItems(plain);
    ASSERT_EQ(repeats.size(), 7u);
    EXPECT_EQ(repeats[0].action, Action::hideRepeats);
    EXPECT_EQ(repeats[3].title, "Weekly on Fri");
    EXPECT_EQ(repeats[3].text, ", every week");
    EXPECT_EQ(repeats[5].title, "Monthly on the 6th");
}

}  // namespace
}  // namespace tovu
