#include "TovuMarkdown/Reminders/MarkdownReminder.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using R = MarkdownReminder;

TEST(MarkdownReminder, ParsesAndWritesTokens) {
    struct Row {
        const char* token;
        std::optional<std::string> twentyFour;  // the value written back on the 24-hour clock
        std::optional<std::string> twelve;
    };
    const Row rows[] = {
        {"(@2026-10-01)", "(@2026-10-01)", "(@2026-10-01)"},
        {"(@2026-10-01 14:30)", "(@2026-10-01 14:30)", "(@2026-10-01 2:30 PM)"},
        {"(@2026-10-01 9:30)", "(@2026-10-01 09:30)", "(@2026-10-01 9:30 AM)"},
        {"(@2026-10-01 12:00 am)", "(@2026-10-01 00:00)", "(@2026-10-01 12:00 AM)"},
        {"(@2024-02-29)", "(@2024-02-29)", std::nullopt},
        {"(@2026-02-29)", std::nullopt, std::nullopt},
        {"(@2026-2-1)", std::nullopt, std::nullopt},
        {"(@0000-01-01)", std::nullopt, std::nullopt},
        {"(@2026-+5-01)", "(@2026-05-01)", std::nullopt},
        {"(@2026-10-01, done 2026-10-02)", std::nullopt, std::nullopt},
        {"(@2026-10-01, every day, done 2026-10-02 09:00)", std::nullopt, std::nullopt},
        {"(@2026-10-01, every day, snoozed 2026-10-05)", "(@2026-10-01, every day, snoozed to 2026-10-05)", std::nullopt},
        {"(@2026-10-01, every day, SNOOZED TO 2026-10-05 9:00 AM)", "(@2026-10-01, every day, snoozed to 2026-10-05 09:00)", std::nullopt},
        {"(@2025-03-01, every month, , Done 2026-10-01)", "(@2025-03-01, every month, done 2026-10-01)", std::nullopt},
        {"(@2025-03-01, every month, Done 2026-10-01)", "(@2025-03-01, every month, done 2026-10-01)", std::nullopt},
        {"(@2026-10-01, snoozed to 2026-10-03)", "(@2026-10-01, snoozed to 2026-10-03)", std::nullopt},
        {"(@2026-10-01, every day, snoozed to 2026-10-05, done 2026-10-02)", std::nullopt, std::nullopt},
        {"(@2026-10-01,every day)", "(@2026-10-01, every day)", std::nullopt},
        {"(@2026-10-01, )", std::nullopt, std::nullopt},
        {"(@2026-10-01,)", std::nullopt, std::nullopt},
        {"(@ 2026-10-01)", "(@2026-10-01)", std::nullopt},
        {"(@)", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.token);
        const auto reminder = R::parse(row.token);
        ASSERT_EQ(reminder.has_value(), row.twentyFour.has_value());
        if (!reminder) continue;
        EXPECT_EQ(reminder->markdown(false), *row.twentyFour);
        if (row.twelve) {
            EXPECT_EQ(reminder->markdown(true), *row.twelve);
        }
        EXPECT_EQ(R::parse(reminder->markdown(true)), reminder);
    }
}

TEST(MarkdownReminder, Times) {
    for (const char* text : {"9:30am", "9:30 am", "9:30  AM", "9:30 Am", "09:30"}) {
        EXPECT_EQ(R::Time::parse(text), (R::Time{9, 30})) << text;
    }
    EXPECT_EQ(R::Time::parse("12:00 pm"), (R::Time{12, 0}));
    for (const char* text : {"0:30 am", "13:00 pm", "24:00", "9:5", "009:30", "9:30:00", "9:30 a.m."}) {
        EXPECT_FALSE(R::Time::parse(text)) << text;
    }
}

TEST(MarkdownReminder, Recurrences) {
    using Rec = R::Recurrence;
    using W = R::Weekday;
    struct Row {
        const char* phrase;
        std::optional<std::string> written;
    };
    const Row rows[] = {
        {"every day", "every day"}, {"Every Day", "every day"}, {"every 1 day", "every day"}, {"every 2 days", "every 2 days"},
        {"every +2 days", "every 2 days"}, {"every 02 days", "every 2 days"}, {"every days", {}}, {"every 1 days", {}},
        {"every 2 day", {}}, {"every 0 days", {}}, {"every 1000 days", {}}, {"every 2", {}}, {"every", {}},
        {"every other week", {}}, {"every 999 years", "every 999 years"}, {"every weekday", "every weekday"},
        {"every weekdays", {}}, {"every 2 weekdays", {}}, {"every weekday on mon", {}},
        {"every week on Mon, Thu", "every week on Mon, Thu"}, {"every week on mon,thu", "every week on Mon, Thu"},
        {"every week on thu and mon and thu", "every week on Mon, Thu"}, {"every 2 weeks on Tue", "every 2 weeks on Tue"},
        {"every week on", {}}, {"every week on and", {}}, {"every week on mondays", {}}, {"every week on tu", {}},
        {"every week monday", {}}, {"every month on the 1st", "every month on the 1st"},
        {"every month on the 22nd", "every month on the 22nd"}, {"every month on the 31st", "every month on the 31st"},
        {"every month on the 32nd", {}}, {"every month on the 0th", {}}, {"every month on the 1th", {}},
        {"every month on the 11st", {}}, {"every month on the 01st", {}}, {"every month on the first", {}},
        {"every month on 1st", {}}, {"every month on the first Monday", "every month on the first Monday"},
        {"every month on the LAST fri", "every month on the last Friday"}, {"every month on the fifth Monday", {}},
        {"every month on the 2nd Tuesday", {}}, {"every year", "every year"}, {"every 2 years", "every 2 years"},
        {"every year on the 1st", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phrase);
        const auto recurrence = Rec::parse(row.phrase);
        ASSERT_EQ(recurrence.has_value(), row.written.has_value());
        if (recurrence) {
            EXPECT_EQ(recurrence->description(), *row.written);
        }
    }
    const Rec unsorted{Rec::Weekly{1, {W::friday, W::monday}}};
    EXPECT_EQ(unsorted.description(), "every week on Fri, Mon");
    EXPECT_EQ(Rec::parse(unsorted.description()), (Rec{Rec::Weekly{1, {W::monday, W::friday}}}));
    EXPECT_EQ(Rec::ordinalNumber(111), "111th");
    EXPECT_EQ(Rec::ordinalNumber(23), "23rd");
    EXPECT_EQ(Rec::ordinalNumber(0), "0th");
    EXPECT_EQ(MarkdownWeekdays::named("thurs"), W::thursday);
    EXPECT_EQ(MarkdownWeekdays::named("tu"), std::nullopt);
}

}  // namespace
}  // namespace tovu
