/*
 * Pins the data shown for a note in a list row: its recording folder, preview text and link icon,
 * and the text of its date. The summary is made from the whole note text at once. Dates are
 * formatted against a given current time, either directly with an explicit calendar and locale or
 * through a cache that uses the current settings.
 */
#include "TovuCore/Notes/NoteRowDate.h"
#include "TovuCore/Notes/NoteRowSummary.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Calendar;
using platform::TimeZone;

TEST(NoteRowSummary, ReadsTheRecordingFolderFromFrontMatterOrALeadingTake) {
    struct Case {
        std::string note;
        std::optional<std::string> recording;
    };
    // Front matter is asked first, and a null word there counts as no answer. Then the first line
    // that is not blank must embed a mic.aac inside a folder, and that folder is the result;
    // system.aac or a file without a folder does not qualify. Empty parts before the path are
    // skipped, as in the case with two leading bars.
    const Case cases[] = {
        {"---\nsource_recording:  Recordings/A \n---\nBody", "Recordings/A"},
        {"---\nsource_recording: Null\n---\n![[Recordings/B/mic.aac]]", "Recordings/B"},
        {"---\nsource_recording: ~\n---\n", std::nullopt},
        {"---\nsource_recording: NIL\n---\n\n \t\n![[Recordings/C/mic.aac|Take one]]\nText", "Recordings/C"},
        {"Text first\n![[Recordings/D/mic.aac]]", std::nullopt},
        {"![[Recordings/E/system.aac]]", std::nullopt},
        {"![[mic.aac]]", std::nullopt},
        {"  ![[||Recordings/F/mic.aac|x]]  ", "Recordings/F"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteRowSummary::make(c.note).recordingPath, c.recording) << c.note;
}

TEST(NoteRowSummary, PreviewsTheBodyAndTakesTheLeadingCardsIcon) {
    const std::string card = "```richlink\nurl: https://e.com\nfavicon: https://e.com/i.png\n```\n";
    const auto withCard = NoteRowSummary::make("---\ntitle: x\n---\n" + card + "Text after");
    EXPECT_EQ(withCard.linkFaviconURL, "https://e.com/i.png");
    // The card has no title, so its host stands at the start of the preview.
    EXPECT_EQ(withCard.preview, "e.com Text after");
    EXPECT_EQ(NoteRowSummary::make("Paragraph first\n" + card).linkFaviconURL, std::nullopt);
    EXPECT_EQ(NoteRowSummary::make(""), NoteRowSummary{});
    // The preview limit is 240 characters, and the ellipsis comes on top of it.
    EXPECT_EQ(NoteRowSummary::make(std::string(300, 'x')).preview, std::string(240, 'x') + "\u2026");
}

// 2025-03-14T15:05:00 in New York (EDT, UTC-4).
const Date afternoon = Date::fromUnix(1741979100);

TEST(NoteRowDate, ShowsTimesForTodayAndNumericDatesOtherwise) {
    // An explicit zone keeps the day boundaries independent of the machine running the test.
    const Calendar newYork(TimeZone::named("America/New_York"), "en_US");
    EXPECT_EQ(NoteRowDate::text(afternoon, afternoon.addingSeconds(3600), newYork, "en_US"), "3:05PM");
    // The choice depends on the calendar day alone, so a time one hour ahead of now is still shown
    // as a time.
    EXPECT_EQ(NoteRowDate::text(afternoon.addingSeconds(3600), afternoon, newYork, "en_US"), "4:05PM");
    const Date startOfDay = newYork.startOfDay(afternoon);
    EXPECT_EQ(NoteRowDate::text(startOfDay, afternoon, newYork, "en_US"), "12:00AM");
    // One minute before the start of the day is enough to switch to a date.
    EXPECT_EQ(NoteRowDate::text(startOfDay.addingSeconds(-60), afternoon, newYork, "en_US"), "3/13/25");
    // Exactly 365 days back is again March 14, which shows that the year is compared too.
    EXPECT_EQ(NoteRowDate::text(afternoon.addingSeconds(-365 * 86400.0), afternoon, newYork, "en_US"), "3/14/24");
    EXPECT_EQ(NoteRowDate::text(afternoon, afternoon, newYork, "de_DE"), "15:05");
    EXPECT_EQ(NoteRowDate::text(afternoon, afternoon.addingSeconds(86400), newYork, "de_DE"), "14.3.25");
}

TEST(NoteRowDate, CachesEachDateOncePerDayAndLocale) {
    // cachedText takes no calendar or locale, so both are pinned for the test.
    tovu::testing::PinnedTimeZone zone("America/New_York", "en_US");
    const Date other = afternoon.addingSeconds(-7 * 86400.0);
    // The counter keeps running across calls, so the checks compare with its value at the start.
    const std::int64_t before = NoteRowDate::formatCount();
    EXPECT_EQ(NoteRowDate::cachedText(other, afternoon), "3/7/25");
    EXPECT_EQ(NoteRowDate::cachedText(other, afternoon), "3/7/25");
    EXPECT_EQ(NoteRowDate::formatCount(), before + 1);

    // The next day empties the cache.
    EXPECT_EQ(NoteRowDate::cachedText(other, afternoon.addingSeconds(86400)), "3/7/25");
    EXPECT_EQ(NoteRowDate::formatCount(), before + 2);

    // A new locale forces a new text even though date and day are unchanged. This pin is released
    // before the outer one, since locals are destroyed in reverse order.
    tovu::testing::PinnedTimeZone german("America/New_York", "de_DE");
    EXPECT_EQ(NoteRowDate::cachedText(other, afternoon.addingSeconds(86400)), "7.3.25");
    EXPECT_EQ(NoteRowDate::formatCount(), before + 3);
}

}  // namespace
}  // namespace tovu
