/*
 * Checks how reminder lines from several notes are sorted into agenda sections, how an entry's due
 * moment is worded, and how a ticked entry is held in place for a while. Notes are parsed into
 * lines, the agenda builds sections from them for a fixed moment, and the holds then patch held
 * entries back into a freshly built agenda. Time is passed in or moved by hand, so the results do
 * not depend on the real clock. The hold tests must advance the clock and then run the queue, as a
 * release happens only when both are done.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderAgenda.h"
#include "TovuMarkdown/Reminders/MarkdownReminderListHolds.h"
#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Calendars.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using A = MarkdownReminderAgenda;
using R = MarkdownReminder;

using tovu::testing::newYork;
// Wall-clock time in New York; the result is dereferenced unchecked, so the fields must name a
// real date.
Date at(int64_t y, int64_t m, int64_t d, int64_t h, int64_t min) { return *newYork().gregorianDate(y, m, d, h, min); }
// Wednesday 2026-03-04 10:00.
Date now() { return at(2026, 3, 4, 10, 0); }

std::vector<A::Note> notes(const std::vector<std::pair<std::string, std::u16string>>& texts) {
    std::vector<A::Note> out;
    for (const auto& [id, text] : texts) out.push_back({id, MarkdownReminderLine::all(text)});
    return out;
}

// One line per entry: section, shown moment, flags and the entry's place.
std::string described(const std::vector<A::SectionItems>& sections) {
    std::string out;
    for (const auto& [section, items] : sections) {
        out += std::string(A::title(section)) + ":\n";
        for (const auto& item : items) {
            // An entry without a time prints only its day, which tells all-day entries from timed
            // ones in the expected text.
            out += "  " + item.day.iso() + (item.time ? " " + item.time->iso() : "") +
                   (item.isSnoozed ? " snoozed" : "") + (item.isChecked ? " checked" : "") + " " + item.place() + " " +
                   item.line.title + "\n";
        }
    }
    return out;
}

// With now at Wednesday 10:00, an open box or a done day keeps a missed occurrence open: Stretch,
// done on 03-01, is overdue since 03-02. Standup has neither, so its 09:30 of today is simply over
// and the entry shows Thursday 09:30. Call mum is a one-off without a box and goes to Past. A
// snooze replaces the due moment: Taxes counts from 09:30 today and is overdue, Car waits until
// tomorrow.
TEST(MarkdownReminderAgenda, SectionsOfSixNotes) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    const auto input = notes({
        {"home",
         u"- [ ] Water plants (@2026-03-01)\n- [x] Paid rent (@2026-03-01)\nCall mum (@2026-03-04 09:00)\n"
         u"Dentist (@2026-03-04 11:00)"},
        {"work",
         u"- [ ] Report (@2026-03-04 09:00)\n- [ ] Review (@2026-03-04 11:00)\nStandup (@2026-02-23 09:30, every "
         u"weekday)\n"
         u"Retro (@2026-02-20 16:00, every 2 weeks)"},
        {"habits",
         u"Walk (@2026-02-25, every day, done 2026-03-04)\nRun (@2026-02-25, every day, done 2026-03-06)\n"
         u"Stretch (@2026-02-25, every day, done 2026-03-01)\n- [ ] Floss (@2026-02-25 21:00, every day)"},
        {"later",
         u"- [ ] Taxes (@2026-02-20, snoozed to 2026-03-04 09:30)\n- [ ] Car (@2026-02-20, snoozed to 2026-03-05 "
         u"08:00)\n"
         u"Book (@2026-03-20)\nOld (@2025-12-24 18:00)"},
        {"empty", u"no reminders at all"},
        {"same", u"One (@2026-03-10)\nTwo (@2026-03-10)\n- [X] Done long ago (@2025-01-01 08:00)"},
    });
    // Overdue, Today and Upcoming run from early to late, with an all-day entry ahead of the timed
    // ones of its day; Past runs from late to early. Entries of the same moment keep the order of
    // the notes, as Dentist before Review. The ticked one-offs are missing because completed
    // entries are not asked for.
    EXPECT_EQ(described(A::sections(input, now(), {9, 0}, false, newYork())),
              "Overdue:\n"
              "  2026-02-25 21:00 habits#3 Floss\n"  // an open box never done: due on its start day
              "  2026-03-01 home#0 Water plants\n"
              "  2026-03-02 habits#2 Stretch\n"
              "  2026-03-04 09:00 work#0 Report\n"
              "  2026-03-04 09:30 snoozed later#0 Taxes\n"
              "Today:\n"
              "  2026-03-04 checked habits#0 Walk\n"
              "  2026-03-04 11:00 home#3 Dentist\n"
              "  2026-03-04 11:00 work#1 Review\n"
              "Upcoming:\n"
              "  2026-03-05 08:00 snoozed later#1 Car\n"
              "  2026-03-05 09:30 work#2 Standup\n"
              "  2026-03-06 checked habits#1 Run\n"
              "  2026-03-06 16:00 work#3 Retro\n"
              "  2026-03-10 same#0 One\n"
              "  2026-03-10 same#1 Two\n"
              "  2026-03-20 later#2 Book\n"
              "Past:\n"
              "  2026-03-04 09:00 home#2 Call mum\n"
              "  2025-12-24 18:00 later#3 Old\n");
    // Asking for completed entries adds their section at the end, latest first; [x] and [X] both
    // count as ticked.
    const auto withCompleted = A::sections(input, now(), {9, 0}, true, newYork());
    ASSERT_EQ(withCompleted.back().section, A::Section::completed);
    EXPECT_EQ(described({withCompleted.back()}),
              "Completed:\n  2026-03-01 home#1 Paid rent\n  2025-01-01 08:00 same#2 Done long ago\n");
    // Sections without entries are left out, so no notes, or notes without reminders, give an
    // empty list.
    EXPECT_TRUE(A::sections({}, now(), {9, 0}, true, newYork()).empty());
    EXPECT_TRUE(A::sections(notes({{"x", u"plain"}}), now(), {9, 0}, true, newYork()).empty());
}

TEST(MarkdownReminderAgenda, Items) {
    const auto lines = MarkdownReminderLine::all(
        u"- [x] a (@2026-03-01)\nb (@2026-03-01)\n- [ ] c (@2026-03-01)\nd (@2026-03-01, every day)");
    // An entry can be completed if it has an open box (c) or repeats (d). A ticked box (a) and a
    // one-off without a box (b) leave nothing to complete.
    const std::pair<std::size_t, bool> completable[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& [index, expected] : completable) {
        const A::Item item{"n", lines[index], lines[index].reminder.day, std::nullopt, A::Section::today, false, false};
        EXPECT_EQ(item.canComplete(), expected) << index;
    }
    A::Item item{"note-1", lines[1], lines[1].reminder.day, std::nullopt, A::Section::today, false, false};
    // The id is the place plus the reminder as written, so changing the date gives a new id while
    // the place stays the same.
    EXPECT_EQ(item.id(), "note-1#1#(@2026-03-01)");
    EXPECT_EQ(item.place(), "note-1#1");
    EXPECT_TRUE(item.showingChecked().isChecked);
    EXPECT_EQ(A::fromRawValue("upcoming"), A::Section::upcoming);
    // Raw values are matched with their case.
    EXPECT_EQ(A::fromRawValue("Upcoming"), std::nullopt);
}

TEST(MarkdownReminderAgenda, DueTexts) {
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    const auto line = MarkdownReminderLine::all(u"x (@2026-03-04)").at(0);
    const auto due = [&](const char* iso, std::optional<R::Time> time, Date when) {
        // The item's own day and time are what gets worded; the parsed line always says 2026-03-04
        // and only fills the field.
        const A::Item item{"n", line, R::Moment::parse(iso)->day, time, A::Section::today, false, false};
        return A::dueText(item, when, newYork());
    };
    const std::string narrow = "\u202F";  // ICU 72 puts a narrow no-break space before AM/PM
    EXPECT_EQ(due("2026-03-04", std::nullopt, now()), "Today");
    EXPECT_EQ(due("2026-03-04", R::Time{9, 5}, now()), "Today, 9:05" + narrow + "AM");
    EXPECT_EQ(due("2026-03-03", R::Time{21, 0}, now()), "Yesterday, 9:00" + narrow + "PM");
    EXPECT_EQ(due("2026-03-05", std::nullopt, now()), "Tomorrow");
    EXPECT_EQ(due("2026-03-06", std::nullopt, now()), "Fri, Mar 6");
    // In another year the weekday gives way to the year.
    EXPECT_EQ(due("2027-03-06", R::Time{14, 30}, now()), "Mar 6, 2027, 2:30" + narrow + "PM");
    // The day names go by calendar days and win over the year: from 2026-12-31 the next day is
    // Tomorrow, not a date in 2027.
    EXPECT_EQ(due("2027-01-01", std::nullopt, at(2026, 12, 31, 12, 0)), "Tomorrow");
    {
        // This pin must end with its block, since the checks below expect English wording again.
        const testing::PinnedTimeZone german("America/New_York", "de_DE");
        EXPECT_EQ(due("2026-03-06", R::Time{14, 30}, now()), "Fr., 6. März, 14:30");
    }
    // The moment wording of the popover and chips: no year this year, with it otherwise.
    EXPECT_EQ(MarkdownReminderWording::text({R::Moment::parse("2026-03-06")->day, std::nullopt}, newYork(), now()),
              "Fri, Mar 6");
    // Unlike the due text above, this wording keeps the weekday next to the year.
    EXPECT_EQ(MarkdownReminderWording::text({R::Moment::parse("2025-03-06")->day, R::Time{9, 0}}, newYork(), now()),
              "Thu, Mar 6, 2025, 9:00" + narrow + "AM");
}

// A ticked entry stays where it was, ticked, until ten seconds after the last tick of its line.
TEST(MarkdownReminderListHolds, HoldsAndReleases) {
    // The clock moves only through advance(), and releases that have come due run only in
    // runDue().
    auto clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue(clock);
    auto holds = MarkdownReminderListHolds::make(queue);
    int changes = 0;
    holds->setOnChange([&] { ++changes; });

    const auto input =
        notes({{"n", u"- [ ] a (@2026-03-04 11:00)\n- [ ] b (@2026-03-04 12:00)\n- [ ] c (@2026-03-04 13:00)"}});
    const auto shown = A::sections(input, now(), {9, 0}, false, newYork());
    ASSERT_EQ(shown.size(), 1u);
    const A::Item ticked = shown[0].items[1];
    // Without holds the sections pass through unchanged.
    EXPECT_EQ(holds->applied(shown), shown);

    // The shown sections supply the position to remember, here index 1 of Today, between a and c.
    holds->hold(ticked, shown);
    // The fresh agenda after the tick no longer has b in Today (it went to Completed, not listed).
    const auto fresh = A::sections(
        notes({{"n", u"- [ ] a (@2026-03-04 11:00)\n- [x] b (@2026-03-04 12:00)\n- [ ] c (@2026-03-04 13:00)"}}), now(),
        {9, 0}, false, newYork());
    ASSERT_EQ(fresh[0].items.size(), 2u);
    auto held = holds->applied(fresh);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0].items.size(), 3u);
    EXPECT_EQ(held[0].items[1].place(), "n#1");
    // The held entry shows as ticked although the item handed to hold() was still open.
    EXPECT_TRUE(held[0].items[1].isChecked);

    // A second toggle 6 s later renews the hold: it ends 10 s after the second, not the first.
    clock->advance(std::chrono::seconds(6));
    queue.runDue();
    holds->hold(ticked, shown);
    // The clock is now at 11 s. The release set by the first hold was due at 10 s and has run, but
    // it belongs to a renewed hold and must not end it. The second one, from 6 s, is due at 16 s,
    // so the entry is still held at 15 s.
    clock->advance(std::chrono::seconds(5));
    queue.runDue();
    EXPECT_TRUE(holds->isHolding("n#1"));
    clock->advance(std::chrono::seconds(4));
    queue.runDue();
    EXPECT_TRUE(holds->isHolding("n#1"));
    clock->advance(std::chrono::seconds(1));
    queue.runDue();
    EXPECT_FALSE(holds->isHolding("n#1"));
    EXPECT_EQ(holds->applied(fresh), fresh);
    // Two holds and one release; the outdated release at 10 s reports no change.
    EXPECT_EQ(changes, 3);

    // Release by hand: a stale token leaves the hold, no token ends it, an unknown place is nothing.
    holds->hold(ticked, shown);
    holds->release("n#1", platform::Uuid::random());
    EXPECT_TRUE(holds->isHolding("n#1"));
    holds->release("n#1");
    EXPECT_FALSE(holds->isHolding("n#1"));
    const int before = changes;
    holds->release("nowhere");
    EXPECT_EQ(changes, before);

    // Pending releases after the object is gone (the two holds above) run and do nothing.
    holds->hold(ticked, shown);
    holds.reset();
    clock->advance(std::chrono::seconds(11));
    // Releasing by hand did not withdraw the timed release, so that one is still queued beside the
    // one of the last hold. Both have to cope with the holds being gone.
    EXPECT_EQ(queue.runDue(), 2u);
}

TEST(MarkdownReminderListHolds, PlacesHeldEntries) {
    auto clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue(clock);
    auto holds = MarkdownReminderListHolds::make(queue);
    const auto input =
        notes({{"n", u"- [ ] a (@2026-03-01)\n- [ ] b (@2026-03-04 11:00)\n- [ ] c (@2026-03-04 12:00)"}});
    const auto shown = A::sections(input, now(), {9, 0}, false, newYork());
    ASSERT_EQ(shown.size(), 2u);
    // Not among the shown sections: held at the top of its section.
    A::Item stranger = shown[1].items[1];
    stranger.noteID = "other";
    holds->hold(stranger, shown);
    // The overdue entry, whose section the fresh agenda lacks: that section comes back, first.
    holds->hold(shown[0].items[0], shown);
    // Built by hand with only b left in Today, so both held entries have to be put back: a
    // together with its section, the stranger above b.
    const std::vector<A::SectionItems> fresh{{A::Section::today, {shown[1].items[0]}}};
    const auto placed = holds->applied(fresh);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].section, A::Section::overdue);
    EXPECT_EQ(placed[0].items.size(), 1u);
    EXPECT_EQ(placed[1].items.size(), 2u);
    EXPECT_EQ(placed[1].items[0].noteID, "other");
    // A held index past the section's end puts the entry last.
    holds->hold(shown[1].items[1], shown);
    // Today is empty here, yet c was held at index 1. The overdue section comes back in front,
    // which leaves Today as the last section and c as its last entry.
    const auto last = holds->applied({{A::Section::today, {}}});
    EXPECT_EQ(last.back().items.back().place(), "n#2");
}

}  // namespace
}  // namespace tovu
