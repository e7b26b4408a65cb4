/*
 * Covers the reminder token from text to value and back: parsing one token, finding tokens inside
 * longer text, choosing the 12-hour or 24-hour clock, and storing the value as JSON. Parsing is
 * lenient about case and some spacing while writing has one spelling, so most tables pair an input
 * with the text written back, and an empty expectation means the input must be refused. Finding
 * and parsing are separate steps, so a token can be found and still hold no reminder. JSON reading
 * checks shape and number types but lets an impossible month or day through.
 */
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace tovu {
namespace {

using R = MarkdownReminder;

TEST(MarkdownReminder, ParsesAndWritesTokens) {
    struct Row {
        const char* token;
        std::optional<std::string> twentyFour;  // the value written back on the 24-hour clock
        // Empty here just means that the 12-hour text is not compared for the row; in the field
        // above, empty means that parsing must fail.
        std::optional<std::string> twelve;
    };
    // A done part needs a repeat before it, takes a day without a time, and fails after a snooze;
    // a snooze works without a repeat, and its "to" may be left out. An empty piece between two
    // commas is skipped, but a comma with nothing after it is refused. "+5" passes as a month
    // because it fills the two places and reads as 5, while the shorter "2026-2-1" fails. The
    // space in "(@ 2026-10-01)" is accepted here, though the finder below does not pick such a
    // token out of text.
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
        {"(@2026-10-01, every day, snoozed 2026-10-05)", "(@2026-10-01, every day, snoozed to 2026-10-05)",
         std::nullopt},
        {"(@2026-10-01, every day, SNOOZED TO 2026-10-05 9:00 AM)",
         "(@2026-10-01, every day, snoozed to 2026-10-05 09:00)", std::nullopt},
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
        // An ASSERT, because the lines below dereference the expected text; a mismatch ends the
        // whole test, not just this row.
        ASSERT_EQ(reminder.has_value(), row.twentyFour.has_value());
        if (!reminder) continue;
        EXPECT_EQ(reminder->markdown(false), *row.twentyFour);
        if (row.twelve) {
            EXPECT_EQ(reminder->markdown(true), *row.twelve);
        }
        // Runs for rows without a 12-hour text as well: whatever is written on that clock must
        // read back as an equal value, so 14:30 survives the trip through 2:30 PM.
        EXPECT_EQ(R::parse(reminder->markdown(true)), reminder);
    }
}

TEST(MarkdownReminder, Times) {
    for (const char* text : {"9:30am", "9:30 am", "9:30  AM", "9:30 Am", "09:30"}) {
        EXPECT_EQ(R::Time::parse(text), (R::Time{9, 30})) << text;
    }
    EXPECT_EQ(R::Time::parse("12:00 pm"), (R::Time{12, 0}));
    // With am or pm the hour runs from 1 to 12, so 0:30 am and 13:00 pm both fail; without it
    // 24:00 is already too late. Minutes need two digits, and the hour takes two at most.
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
    // The unit must agree with the number: "every 1 day" and "every 2 days" pass, "every 1 days"
    // and "every 2 day" do not. The interval may be 999 but not 0 or 1000. Weekdays come back in
    // week order without repeats, so "thu and mon and thu" becomes "Mon, Thu". A day of the month
    // needs its right suffix, which rules out 1th and 11st, and a weekday within the month is
    // picked by a word such as "first", not by "2nd".
    const Row rows[] = {
        {"every day", "every day"},
        {"Every Day", "every day"},
        {"every 1 day", "every day"},
        {"every 2 days", "every 2 days"},
        {"every +2 days", "every 2 days"},
        {"every 02 days", "every 2 days"},
        {"every days", {}},
        {"every 1 days", {}},
        {"every 2 day", {}},
        {"every 0 days", {}},
        {"every 1000 days", {}},
        {"every 2", {}},
        {"every", {}},
        {"every other week", {}},
        {"every 999 years", "every 999 years"},
        {"every weekday", "every weekday"},
        {"every weekdays", {}},
        {"every 2 weekdays", {}},
        {"every weekday on mon", {}},
        {"every week on Mon, Thu", "every week on Mon, Thu"},
        {"every week on mon,thu", "every week on Mon, Thu"},
        {"every week on thu and mon and thu", "every week on Mon, Thu"},
        {"every 2 weeks on Tue", "every 2 weeks on Tue"},
        {"every week on", {}},
        {"every week on and", {}},
        {"every week on mondays", {}},
        {"every week on tu", {}},
        {"every week monday", {}},
        {"every month on the 1st", "every month on the 1st"},
        {"every month on the 22nd", "every month on the 22nd"},
        {"every month on the 31st", "every month on the 31st"},
        {"every month on the 32nd", {}},
        {"every month on the 0th", {}},
        {"every month on the 1th", {}},
        {"every month on the 11st", {}},
        {"every month on the 01st", {}},
        {"every month on the first", {}},
        {"every month on 1st", {}},
        {"every month on the first Monday", "every month on the first Monday"},
        {"every month on the LAST fri", "every month on the last Friday"},
        {"every month on the fifth Monday", {}},
        {"every month on the 2nd Tuesday", {}},
        {"every year", "every year"},
        {"every 2 years", "every 2 years"},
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
    // A value built by hand keeps its weekday order when written, and parsing is what sorts it.
    // Such a value therefore does not come back equal to itself, unlike one that was parsed first.
    const Rec unsorted{Rec::Weekly{1, {W::friday, W::monday}}};
    EXPECT_EQ(unsorted.description(), "every week on Fri, Mon");
    EXPECT_EQ(Rec::parse(unsorted.description()), (Rec{Rec::Weekly{1, {W::monday, W::friday}}}));
    // The suffix depends on the last two digits before the last one: 111 ends in 11 and takes th,
    // although it also ends in 1, while 23 takes rd.
    EXPECT_EQ(Rec::ordinalNumber(111), "111th");
    EXPECT_EQ(Rec::ordinalNumber(23), "23rd");
    EXPECT_EQ(Rec::ordinalNumber(0), "0th");
    EXPECT_EQ(MarkdownWeekdays::named("thurs"), W::thursday);
    EXPECT_EQ(MarkdownWeekdays::named("tu"), std::nullopt);
}

// The found tokens as "text=valid" pieces, so a table row shows ranges and validity at once.
std::vector<std::string> found(std::u16string_view text) {
    std::vector<std::string> out;
    // The range counts UTF-16 units, so it has to be cut from the original text before the
    // conversion to UTF-8, where the offsets differ.
    for (const auto& token : R::tokens(text)) {
        out.push_back(platform::toUTF8(platform::substring(text, token.range)) + (token.reminder ? "=ok" : "=bad"));
    }
    return out;
}

TEST(MarkdownReminder, FindsTokens) {
    struct Row {
        std::u16string text;
        std::vector<std::string> tokens;
    };
    // A candidate needs "(@", ten characters shaped like a date, and a ")" on the same line.
    // Failing that, nothing is reported, as with "(@tomorrow)"; passing it but not parsing gives
    // "=bad", as with month 13. The token ends at the first ")", so "(@2026-10-01 (x))" loses its
    // last character and turns bad. Code spans hide their contents, and a failed "(@" does not
    // swallow a good token that starts right after it.
    const Row rows[] = {
        {u"call (@2026-10-01) now", {"(@2026-10-01)=ok"}},
        {u"(@2026-10-01", {}},
        {u"(@2026-10-01 (x))", {"(@2026-10-01 (x)=bad"}},
        {u"(@tomorrow) (@2026-10-0)", {}},
        {u"(@2026-13-01)", {"(@2026-13-01)=bad"}},
        {u"(@(@2026-10-01)", {"(@2026-10-01)=ok"}},
        {u"`(@2026-10-01)` and (@2026-10-02)", {"(@2026-10-02)=ok"}},
        {u"``a (@2026-10-01) b`` `", {}},
        {u"(@2026-10-01\n)", {}},
        {u"(@2026-10-01\u2028)", {}},
        {u"(@2026-10-01\r\n(@2026-10-02)", {"(@2026-10-02)=ok"}},
        {u"(@ 2026-10-01)", {}},
        // Digits of any script pass the ten-character test; only ASCII ones parse.
        {u"(@\u0662\u0660\u0662\u0666-\u0661\u0660-\u0660\u0661)",
         {"(@\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6-\xd9\xa1\xd9\xa0-\xd9\xa0\xd9\xa1)=bad"}},
        {u"(@2026-10-01 09:00, every day) (@2026-10-02, every week)",
         {"(@2026-10-01 09:00, every day)=ok", "(@2026-10-02, every week)=ok"}},
        {u"\U0001F600 (@2026-10-01)", {"(@2026-10-01)=ok"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(platform::toUTF8(row.text));
        EXPECT_EQ(found(row.text), row.tokens);
    }
}

TEST(MarkdownReminder, FindsTokensInARangeOnly) {
    const std::u16string text = u"a (@2026-10-01) b (@2026-10-02) c";
    // A range is a start and a length. The token runs from index 2 to its ")" at index 14, 13
    // units in all, so a length of 14 holds it and the length of 12 below stops one unit short.
    const auto tokens = R::tokens(text, {2, 14});
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].range, (platform::Utf16Range{2, 13}));
    // A range that ends before the ")" leaves the token out; one past the text is clamped.
    EXPECT_TRUE(R::tokens(text, {2, 12}).empty());
    EXPECT_EQ(R::tokens(text, {18, 1000}).size(), 1u);
}

// A line of many "(@" that are no tokens once made the finder search to the line's end (or its
// one ")") again from every one of them.
TEST(MarkdownReminder, FinderStaysLinearOnLinesOfCandidates) {
    // The three endings are no ")" at all, one that closes no token, and one followed by a real
    // token that must still be found after all the failed candidates.
    for (const std::u16string_view closing : {u"", u")", u") (@2026-10-02)"}) {
        std::u16string text;
        // This makes 1.5 million units. A search to the line's end from each candidate would take
        // about 300000 times 750000 steps, far beyond the time limit below, while a single pass
        // stays well within reach.
        for (int i = 0; i < 300000; ++i) text += u"(@ab ";
        text += closing;
        const auto start = std::chrono::steady_clock::now();
        const auto tokens = R::tokens(text);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(tokens.size(), closing.size() > 1 ? 1u : 0u);
        EXPECT_LT(seconds, testing::scaled(1.0));
    }
}

TEST(MarkdownReminder, ClockStyles) {
    const std::pair<const char*, std::optional<bool>> rows[] = {
        {"(@2026-10-01, every day)", std::nullopt},
        {"(@2026-10-01 9:00 AM)", true},
        {"(@2026-10-01 09:00, every day, snoozed to 2026-10-02 9:00 AM)", false},
        {"(@2026-10-01 9:00pm, every day)", true},
    };
    // Empty means the token has no time to judge by. The first time decides: the third row starts
    // with 09:00 and gives false, although its snooze is written with AM.
    for (const auto& [token, twelve] : rows) EXPECT_EQ(R::writesTwelveHour(token), twelve) << token;
    // Without an argument, markdown() takes the clock from the locale, so this one value is
    // written in two ways below. The braces end the first pinned locale before the second begins.
    const R reminder{{2026, 10, 1}, R::Time{14, 30}, {}, {}, {}};
    {
        const testing::PinnedTimeZone pinned("America/New_York", "en_US");
        EXPECT_TRUE(R::localeUsesTwelveHourClock());
        EXPECT_EQ(reminder.markdown(), "(@2026-10-01 2:30 PM)");
        // A token without a time falls back to the locale's clock; one that has a time keeps its
        // own style, so 14:00 gives false even under en_US.
        EXPECT_TRUE(R::clockStyle("(@2026-10-01)"));
        EXPECT_FALSE(R::clockStyle("(@2026-10-01 14:00)"));
    }
    {
        const testing::PinnedTimeZone pinned("Europe/Berlin", "de_DE");
        EXPECT_FALSE(R::localeUsesTwelveHourClock());
        EXPECT_EQ(reminder.markdown(), "(@2026-10-01 14:30)");
    }
}

TEST(MarkdownReminder, JSONForms) {
    using Rec = R::Recurrence;
    using W = R::Weekday;
    using nlohmann::json;
    const R full{{2026, 10, 1},
                 R::Time{14, 0},
                 Rec{Rec::Monthly{1, std::nullopt}},
                 R::Day{2026, 10, 1},
                 R::Moment{{2026, 10, 3}, std::nullopt}};
    // Comparing parsed values ignores key order and spacing. Parts that are not set leave their
    // key out instead of writing null, here the day of the monthly rule and the time of the
    // snooze.
    EXPECT_EQ(json(full),
              json::parse(R"({"day": {"year": 2026, "month": 10, "day": 1}, "time": {"hour": 14, "minute": 0},
        "recurrence": {"monthly": {"every": 1}}, "done": {"year": 2026, "month": 10, "day": 1},
        "snooze": {"day": {"year": 2026, "month": 10, "day": 3}}})"));
    // The dumped text is compared as it stands, which also fixes the key order: nlohmann's default
    // object sorts its keys, so day comes before month and year.
    EXPECT_EQ(json(R{{2026, 1, 2}, {}, {}, {}, {}}).dump(), R"({"day":{"day":2,"month":1,"year":2026}})");
    // A rule is an object with one key that names its kind, and the fields sit inside it. Weekdays
    // are stored as numbers from Monday as 0, which makes Friday 4.
    const std::pair<Rec, const char*> rules[] = {
        {Rec{Rec::Daily{1}}, R"({"daily": {"every": 1}})"},
        {Rec{Rec::Weekdays{}}, R"({"weekdays": {}})"},
        {Rec{Rec::Weekly{2, {W::monday, W::friday}}}, R"({"weekly": {"every": 2, "on": [0, 4]}})"},
        {Rec{Rec::Monthly{1, 15}}, R"({"monthly": {"every": 1, "day": 15}})"},
        {Rec{Rec::MonthlyWeekday{1, -1, W::friday}},
         R"({"monthlyWeekday": {"every": 1, "ordinal": -1, "weekday": 4}})"},
        {Rec{Rec::Yearly{1}}, R"({"yearly": {"every": 1}})"},
        // Out of range values travel unchanged: reading does not check ranges.
        {Rec{Rec::Daily{0}}, R"({"daily": {"every": 0}})"},
    };
    for (const auto& [rule, text] : rules) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json(rule), json::parse(text));
        // The rule makes the round trip inside a whole reminder, so the optional recurrence field
        // is covered along with the rule itself.
        R reminder{{2026, 1, 1}, {}, rule, {}, {}};
        EXPECT_EQ(json(reminder).get<R>(), reminder);
    }
    // An unknown key beside a known one is ignored; none or two known ones fail with the message.
    EXPECT_EQ(json::parse(R"({"yearly": {"every": 3}, "hourly": {}})").get<Rec>(), (Rec{Rec::Yearly{3}}));
    for (const char* text : {R"({})", R"({"daily": {"every": 1}, "yearly": {"every": 1}})"}) {
        // Caught by hand because the message matters as well as the type; without the ADD_FAILURE,
        // input that is wrongly accepted would pass unnoticed.
        try {
            (void)json::parse(text).get<Rec>();
            ADD_FAILURE() << text;
        } catch (const json::type_error& error) {
            EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
    // These break the shape: a required key is missing, a value has the wrong type, or a number
    // cannot be held. A weekday of 7 fails because no weekday has that value, unlike month 13
    // below, which is kept as a plain number. 9.3e18 lies just above the largest 64-bit integer,
    // about 9.22e18; in C++ converting such a float to an integer is undefined, so it has to be
    // refused before any cast.
    const char* failures[] = {
        R"({"time": {"hour": 1, "minute": 2}})",
        R"({"day": {"year": 2026, "month": 1}})",
        R"({"day": {"year": "2026", "month": 1, "day": 1}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "time": {"hour": 9}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": {"weekly": {"every": 1}}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": {"weekly": {"every": 1, "on": [7]}}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": {"monthlyWeekday": {"every": 1, "weekday": 1}}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": []})",
        R"([])",
        // A float has no integer to become beyond the integers' range; a stored file may hold one.
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": {"daily": {"every": 9e143}}})",
        R"({"day": {"year": -1e300, "month": 1, "day": 1}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "recurrence": {"weekly": {"every": 1, "on": [1e20]}}})",
        R"({"day": {"year": 2026, "month": 1, "day": 1}, "time": {"hour": 9.3e18, "minute": 0}})",
    };
    for (const char* text : failures) {
        // Expects the base class of the library's errors, so a row may fail with a type error or a
        // range error alike.
        EXPECT_THROW((void)json::parse(text).get<R>(), json::exception) << text;
    }
    // Ranges are not checked on reading.
    EXPECT_EQ(json::parse(R"({"day": {"year": 2026, "month": 13, "day": 40}})").get<R>().day, (R::Day{2026, 13, 40}));
}

TEST(MarkdownReminder, Weekdays) {
    using W = R::Weekday;
    // The order and the raw values 0 to 6 are part of the stored JSON, so changing them would make
    // saved weekly rules mean other days. Values outside that range give an empty result instead
    // of wrapping round.
    EXPECT_EQ(MarkdownWeekdays::allCases.front(), W::monday);
    EXPECT_EQ(MarkdownWeekdays::allCases.back(), W::sunday);
    EXPECT_EQ(MarkdownWeekdays::rawValue(W::sunday), 6);
    EXPECT_EQ(MarkdownWeekdays::fromRawValue(4), W::friday);
    EXPECT_EQ(MarkdownWeekdays::fromRawValue(7), std::nullopt);
    EXPECT_EQ(MarkdownWeekdays::fromMondayBasedIndex(-1), std::nullopt);
}

}  // namespace
}  // namespace tovu
