/*
 * Formats and parses one fixed instant under several patterns, locales and time zones, then checks
 * the calendar's day boundaries. Zones and locales are passed in by name, so the results do not
 * hang on the machine's settings. The formatter refuses a month 13 that the calendar rolls over.
 */
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/dates/DateFormatter.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

// 2025-03-14T14:05:00Z.
const Date piDay = Date::fromUnix(1741961100);

TEST(DateFormatter, FormatsWithAPatternInTheGivenZone) {
    EXPECT_EQ(DateFormatter("yyyy-MM-dd 'at' HH.mm", "en_US_POSIX", TimeZone::named("UTC")).string(piDay),
              "2025-03-14 at 14.05");
    // New York is on daylight time by 14 March, four hours behind UTC.
    EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm", "en_US_POSIX", TimeZone::named("America/New_York")).string(piDay),
              "2025-03-14 10:05");
}

TEST(DateFormatter, SkeletonsTakeTheLocalesOwnOrderAndMarks) {
    const TimeZone utc = TimeZone::named("UTC");
    // ICU 72 puts a narrow no-break space before the day period.
    EXPECT_EQ(DateFormatter::fromSkeleton("jm", "en_US", utc).string(piDay), "2:05\u202FPM");
    EXPECT_EQ(DateFormatter::fromSkeleton("jm", "de_DE", utc).string(piDay), "14:05");
    EXPECT_EQ(DateFormatter::fromSkeleton("yyMd", "en_US", utc).string(piDay), "3/14/25");
    EXPECT_EQ(DateFormatter::fromSkeleton("yyMd", "de_DE", utc).string(piDay), "14.3.25");
}

TEST(DateFormatter, ReadsOnlyWholeWellFormedTexts) {
    const DateFormatter formatter("yyyy-MM-dd'T'HH:mmXXXXX", "en_US_POSIX", TimeZone::named("UTC"));
    // 15:05 at one hour ahead of UTC is 14:05Z, so the offset in the text wins over the
    // formatter's own zone.
    EXPECT_EQ(formatter.date("2025-03-14T15:05+01:00"), piDay);
    EXPECT_EQ(formatter.date("2025-03-14T14:05Z"), piDay);
    EXPECT_EQ(formatter.date("2025-03-14T14:05Z trailing"), std::nullopt);
    EXPECT_EQ(formatter.date("2025-13-14T14:05Z"), std::nullopt);
    EXPECT_EQ(formatter.date("2025-03-14"), std::nullopt);
}

TEST(Calendar, DaysFollowTheTimeZone) {
    const Calendar berlin(TimeZone::named("Europe/Berlin"), "en_US");
    // Berlin is one hour ahead in March, so its 14 March begins at 23:00Z on the 13th.
    EXPECT_EQ(berlin.startOfDay(piDay), Date::fromUnix(1741906800));  // 2025-03-13T23:00:00Z
    EXPECT_EQ(berlin.date(2025, 3, 14), Date::fromUnix(1741906800));
    EXPECT_TRUE(berlin.isSameDay(piDay, Date::fromUnix(1741906800)));
    // One second before that midnight already belongs to the 13th.
    EXPECT_FALSE(berlin.isSameDay(piDay, Date::fromUnix(1741906799)));
    // Month 13 rolls over into the next year.
    EXPECT_EQ(berlin.date(2024, 13, 14), Date::fromUnix(1736809200));  // 2025-01-14 in Berlin
}

}  // namespace
}  // namespace tovu::platform
