/*
 * Checks which range landingRange picks in the shown text for a reminder line listed from the
 * note. The lines are read from the raw note, but the range counts in the shown storage, where the
 * installed table blocks fold a table down to two units. An empty result means the reminder can no
 * longer be found there.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderLanding.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/TextStorage.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;

MarkdownReminderLine only(std::u16string_view note) {
    const auto lines = MarkdownReminderLine::all(note);
    // EXPECT does not return early, so on an empty list at(0) throws instead of reading past the
    // end.
    EXPECT_EQ(lines.size(), 1u);
    return lines.at(0);
}

TEST(MarkdownReminderLanding, ALineOutsideTablesIsRevealedWithoutItsEnding) {
    const std::u16string note = u"# Plan\r\n- [ ] call Bob (@2026-03-04)\r\nrest\n";
    const ui::TextStorage shown(note);
    const auto range = landingRange(only(note), shown);
    ASSERT_TRUE(range);
    EXPECT_EQ(platform::toUTF8(platform::substring(note, *range)), "- [ ] call Bob (@2026-03-04)");
    // Gone from the note: nothing to reveal.
    EXPECT_FALSE(landingRange(only(note), ui::TextStorage(u"# Plan\r\nrest\n")));
}

TEST(MarkdownReminderLanding, ALineInAFoldedTableRevealsTheTablesBlock) {
    const std::u16string before = u"Intro (@2026-03-01)\n\n";
    const std::u16string table =
        u"| Task | Due |\n| --- | --- |\n| Rent | (@2026-03-01, every month) |\n| Bob | (@2026-03-04) |\n";
    const std::u16string note = before + table + u"\nAfter (@2026-03-05)\n";
    ui::TextStorage shown(note);
    MarkdownTableBlocks::install(shown);
    ASSERT_TRUE(MarkdownTableBlocks::containsTableBlocks(shown));
    // The text before the table is 21 units, 19 for the intro line and two line breaks, so both
    // table rows must land on {21, 2}.
    const Utf16Range block{static_cast<int64_t>(before.size()), 2};

    const auto lines = MarkdownReminderLine::all(note);
    // The header and divider rows hold no token, which leaves Intro, Rent, Bob and After, in note
    // order.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(landingRange(lines[1], shown), block);
    EXPECT_EQ(landingRange(lines[2], shown), block);
    // Lines around the table land on themselves in the folded text.
    const auto after = landingRange(lines[3], shown);
    ASSERT_TRUE(after);
    EXPECT_EQ(platform::toUTF8(shown.substring(*after)), "After (@2026-03-05)");
    EXPECT_EQ(landingRange(lines[0], shown), (Utf16Range{0, 19}));

    // A repeating reminder ticked since it was listed is still found in the table.
    MarkdownReminderLine stale = lines[1];
    stale.token = "(@2026-03-01, every month, done 2026-02-01)";
    stale.reminder.done = MarkdownReminder::Day{2026, 2, 1};
    EXPECT_EQ(landingRange(stale, shown), block);
    // A one-off whose token changed is not.
    MarkdownReminderLine moved = lines[2];
    moved.token = "(@2026-03-09)";
    EXPECT_FALSE(landingRange(moved, shown));
}

}  // namespace
}  // namespace tovu
