/*
 * Covers the reading of map links into places, the canonical link and card made from a place, and
 * the text form of visit times. Reading accepts several link shapes from two providers, while
 * writing has a single form, so a place is checked by writing it and reading it back. Coordinates
 * are rounded on the way out, which limits how exactly they return. Several results are compared
 * with outside tools, and those that depend on locale or time zone run with these set by the test.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdown/Places/MarkdownVisitTime.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>

namespace tovu {
namespace {

using platform::URL;
using Provider = MarkdownMapPlace::Provider;

// The public hosts, whatever the machine's settings say.
class MarkdownMapPlaceTests : public ::testing::Test {
protected:
    void SetUp() override { earlier_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{}); }
    // Puts back whatever set was in use before, since the hosts are shared with tests outside this
    // fixture.
    void TearDown() override { MarkdownServiceHosts::replace(*earlier_); }

private:
    std::shared_ptr<const MarkdownServiceHosts> earlier_;
};

// No value covers both a text that is no URL and a URL that is no place link, so the tables below
// do not tell the two apart.
std::optional<MarkdownMapPlace> place(std::string_view text) {
    const auto url = URL::parse(text);
    if (!url) return std::nullopt;
    return MarkdownMapPlace::make(*url);
}

MarkdownMapPlace located(double latitude, double longitude, std::optional<std::string> name, Provider provider,
                         std::optional<std::string> placeID = std::nullopt) {
    return {latitude, longitude, std::move(name), std::move(placeID), provider, true};
}

TEST_F(MarkdownMapPlaceTests, readsAppleAndGoogleLinks) {
    // A short link holds no coordinates. The zeros only fill the fields, and the last value,
    // false, says that they are not a position.
    const MarkdownMapPlace unlocatedGoogle{0, 0, std::nullopt, std::nullopt, Provider::google, false};
    struct Case {
        std::string_view link;
        std::optional<MarkdownMapPlace> expected;
    };
    // Of repeated keys Apple links take the last, so 1,2 then 3,4 gives 3,4, while Google links
    // take the first and give 1,2. An unreadable Apple coordinate is final and "ll" is not tried;
    // a Google "q" without numbers does give way to "center". The point in a Google link's data
    // part wins over the one after "@". A plus stays a plus in an Apple name but is a space in a
    // Google path. A badly escaped name is dropped without losing the place.
    const Case cases[] = {
        {"https://maps.app.goo.gl/AbCdEf", unlocatedGoogle},
        {"https://goo.gl/maps/xyz", unlocatedGoogle},
        {"https://goo.gl/other", std::nullopt},
        {"https://maps.apple/p/abc", std::nullopt},
        {"https://maps.apple.com/p/abc", std::nullopt},
        {"https://maps.apple.com/?ll=48.2,16.3&q=Cafe+Central", located(48.2, 16.3, "Cafe+Central", Provider::apple)},
        {"https://MAPS.Apple.com/PLACE?coordinate=1,2&coordinate=3,4", located(3, 4, std::nullopt, Provider::apple)},
        {"https://maps.apple.com/place?coordinate=1,2&name=&q=Home&place-id=I12",
         located(1, 2, "Home", Provider::apple, "I12")},
        {"https://maps.apple.com/place?name=Caf%C3%A9%20%26%20Bar&coordinate=-1.5,%2B2",
         located(-1.5, 2, "Café & Bar", Provider::apple)},
        {"https://maps.apple.com/?coordinate=abc&ll=1,2", std::nullopt},
        {"https://maps.apple.com/?q=Vienna", std::nullopt},
        {"https://maps.apple.com/directions?coordinate=1,2", std::nullopt},
        {"javascript://maps.apple.com/place?coordinate=1,2", std::nullopt},
        {"https://example.com/place?coordinate=1,2", std::nullopt},
        {"https://www.google.com/maps/place/Caf%C3%A9+Central/@48.2,16.3,17z/data=!3d48.21!4d16.37",
         located(48.21, 16.37, "Café Central", Provider::google)},
        {"https://www.google.com/maps/place/@48.2,16.3", located(48.2, 16.3, std::nullopt, Provider::google)},
        {"https://www.google.com/maps/place/Somewhere",
         MarkdownMapPlace{0, 0, "Somewhere", std::nullopt, Provider::google, false}},
        {"https://www.google.com/maps/place/Bad%ZZ/@1,2", located(1, 2, std::nullopt, Provider::google)},
        {"https://www.google.com/maps?q=48.2,16.3", located(48.2, 16.3, std::nullopt, Provider::google)},
        {"https://www.google.com/maps?q=Vienna", std::nullopt},
        {"https://www.google.com/maps?query=1,2&query=3,4", located(1, 2, std::nullopt, Provider::google)},
        {"https://www.google.com/maps?q=Vienna&center=5,6", located(5, 6, std::nullopt, Provider::google)},
        {"https://mail.google.com/maps/place/X/@1,2", std::nullopt},
        {"https://a.b.google.com/maps?q=1,2", std::nullopt},
        {"https://google.de/maps?q=1,2", located(1, 2, std::nullopt, Provider::google)},
        {"https://maps.google.com/?q=1,2", located(1, 2, std::nullopt, Provider::google)},
        {"https://www.google.com/search?q=1,2", std::nullopt},
        {"https://www.google.com/maps/dir/@1,2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(place(c.link), c.expected);
    }
    EXPECT_TRUE(MarkdownMapPlace::isShortLink(*URL::parse("https://maps.app.goo.gl/AbCdEf")));
    // Apple's short links give no place above, where Google's give an unlocated one, so this check
    // is what tells them from links that are no map links.
    EXPECT_TRUE(MarkdownMapPlace::isShortLink(*URL::parse("https://maps.apple/p/abc")));
    EXPECT_TRUE(MarkdownMapPlace::isShortLink(*URL::parse("https://maps.apple.com/p/abc")));
    EXPECT_FALSE(MarkdownMapPlace::isShortLink(*URL::parse("https://maps.apple.com/place?coordinate=1,2")));
    EXPECT_FALSE(MarkdownMapPlace::isGoogleShortLink(*URL::parse("https://maps.apple/p/abc")));
}

TEST_F(MarkdownMapPlaceTests, readsCoordinatesAndFormatsThemWithoutTheLocale) {
    struct Case {
        std::string_view text;
        std::optional<LocationCoordinate2D> expected;
    };
    // Blanks and tabs around a number are skipped but a line break is not, and empty parts between
    // commas are dropped, so "1,,2" is still a pair. The limits 90 and 180 themselves are allowed.
    // Each number must be used up to its last character and be finite, which rules out "2x", "nan"
    // and "inf".
    const Case cases[] = {
        {"48.2,16.3", LocationCoordinate2D{48.2, 16.3}},
        {" 48.2 ,\t16.3 ", LocationCoordinate2D{48.2, 16.3}},
        {"1,,2", LocationCoordinate2D{1, 2}},
        {"+1e1,-2.5E1", LocationCoordinate2D{10, -25}},
        {"90,-180", LocationCoordinate2D{90, -180}},
        {"91,0", std::nullopt},
        {"0,181", std::nullopt},
        {"1,2,3", std::nullopt},
        {"nan,1", std::nullopt},
        {"inf,1", std::nullopt},
        {"1\n,2", std::nullopt},
        {"+-1,2", std::nullopt},
        {"1,2x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MarkdownMapPlace::coordinate(c.text), c.expected);
    }
    // At most five decimals, without trailing zeros. 0.000004 lies below half of the last place
    // and becomes 0, and its negative must not keep a sign and read "-0".
    const std::pair<double, std::string_view> formats[] = {
        {48.2082, "48.2082"},        {16.0, "16"}, {0.000004, "0"}, {-0.000004, "0"}, {0.00001, "0.00001"},
        {-122.419415, "-122.41942"}, {-0.0, "0"},  {180, "180"},
    };
    for (const auto& [value, text] : formats) EXPECT_EQ(MarkdownMapPlace::format(value), text) << value;
}

// The machine has no locales installed: one with a decimal comma is built for the test.
TEST_F(MarkdownMapPlaceTests, aCommaDecimalLocaleChangesNothing) {
    testing::TemporaryDirectory temporary;
    const auto built =
        testing::runCommand("localedef -i de_DE -f UTF-8 " + (temporary / "de_DE.UTF-8").string() + " 2>&1");
    // LOCPATH tells glibc where to look for locales, so the one just built is found without being
    // installed.
    const testing::ScopedEnvironment environment({{"LOCPATH", temporary.path().string()}});
    // Copied into a string, because a later setlocale call may overwrite the text its result
    // points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Skipping here needs no restore: a failed build never reaches setlocale, and a failed
    // setlocale leaves the locale as it was.
    if (!built.succeeded || std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE locale: " << built.output;
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    // Proves that the comma is really in force. Without it the checks below would pass even if the
    // locale had not taken effect.
    EXPECT_STREQ(printed, "1,5");
    EXPECT_EQ(MarkdownMapPlace::format(-122.419415), "-122.41942");
    EXPECT_EQ(MarkdownMapPlace::coordinate("1.5,2.25"), (LocationCoordinate2D{1.5, 2.25}));
    const MarkdownMapPlace p{1.5, 2.25, std::nullopt, std::nullopt, Provider::apple, true};
    EXPECT_EQ(p.url().absoluteString(), "https://maps.apple.com/place?coordinate=1.5,2.25");
    // The locale belongs to the whole process, so it has to be put back. The checks above do not
    // end the test on failure, so this line is still reached.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(MarkdownMapPlaceTests, canonicalLinksReadBackAndMakeCards) {
    const MarkdownMapPlace bare{48.208176, 16.373819, std::nullopt, std::nullopt, Provider::google, true};
    EXPECT_EQ(bare.url().absoluteString(), "https://maps.apple.com/place?coordinate=48.20818,16.37382");
    // The place read back differs from the one written in two ways: its coordinates are rounded to
    // five decimals, and its provider is now Apple, because the canonical link is an Apple one
    // whatever the source.
    EXPECT_EQ(place(bare.url().absoluteString()), located(48.20818, 16.37382, std::nullopt, Provider::apple));

    const MarkdownMapPlace named{1, -2, "A & B = C #1 100% Straße+", "I6F", Provider::apple, true};
    // The signs &, # and % are escaped because raw ones would cut or change the value. The plus
    // may stay, since the reader does not turn it into a space.
    EXPECT_EQ(named.url().absoluteString(),
              "https://maps.apple.com/"
              "place?place-id=I6F&coordinate=1,-2&name=A%20%26%20B%20%3D%20C%20%231%20100%25%20Stra%C3%9Fe+");
    EXPECT_EQ(place(named.url().absoluteString()), named);

    // Bytes that are no UTF-8, written raw in a link, read as U+FFFD and so survive the place link.
    const auto raw = place(
        "https://maps.apple.com/?ll=1,2&q=C\xFB"
        "afe");
    // The literals are split after \xFB because a hex escape takes in all hex digits that follow,
    // and "afe" consists of nothing else.
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->name,
              "C\uFFFD"
              "afe");
    // Once the bad byte has become U+FFFD the name is proper UTF-8, so writing and reading it
    // again changes nothing.
    EXPECT_EQ(MarkdownMapPlace::make(raw->url()), raw);

    const testing::PinnedTimeZone pinned("Europe/Vienna");
    const auto card = MarkdownRichLink::place(named, "Home", "Street 1", Date::fromUnix(1748781000),
                                              platform::TimeZone::named("Europe/Vienna"));
    EXPECT_EQ(card.url, named.url().absoluteString());
    EXPECT_EQ(card.title, "Home");
    EXPECT_EQ(card.description, "Street 1");
    EXPECT_EQ(card.host, "maps.apple.com");
    // The instant is 12:30 UTC, and Vienna is two hours ahead in June, hence 14:30 with the offset
    // written out.
    EXPECT_EQ(card.at, "2025-06-01T14:30:00+02:00");
    EXPECT_FALSE(card.favicon || card.image || card.accent || card.preview || card.size);
    // The place is read from the card's address, so it keeps its own name and not the title
    // "Home".
    EXPECT_EQ(card.mapPlace(), named);
    EXPECT_EQ(MarkdownRichLink::place(named, "Home", std::nullopt, std::nullopt, platform::TimeZone::current()).at,
              std::nullopt);
}

// Random names and coordinates written into canonical links and read back both by ourselves and
// by Python's URL parser (unquote, which leaves "+" alone, as our reader does).
TEST_F(MarkdownMapPlaceTests, canonicalLinksAgreeWithPythonsURLParser) {
    if (!testing::runCommand("command -v python3").succeeded) GTEST_SKIP() << "python3 is missing";
    // A fixed seed, so that a failing link turns up again on the next run.
    std::mt19937 random(108);
    // Mostly signs with a meaning of their own in a URL, plus text beyond ASCII. The piece "%41"
    // is plain text that looks like an escape, so it must come back as those three characters and
    // not as "A".
    const std::vector<std::string> pieces = {"&", "=", "#", "%", "+", " ", "é", "東京",
                                             "😀", "a", "Z", "9", "?", "/", ";", "%41"};
    std::vector<MarkdownMapPlace> places;
    std::string links;
    for (int index = 0; index < 10000; ++index) {
        MarkdownMapPlace p;
        p.latitude = std::uniform_real_distribution<double>(-90, 90)(random);
        p.longitude = std::uniform_real_distribution<double>(-180, 180)(random);
        std::string name;
        const int count = std::uniform_int_distribution<int>(1, 8)(random);
        for (int k = 0; k < count; ++k) name += pieces[random() % pieces.size()];
        p.name = name;
        if (random() % 3 == 0) p.placeID = "I" + std::to_string(random());
        p.isLocated = true;
        places.push_back(p);
        // One link to a line, in the order of the places, so that the results can be matched by
        // index.
        links += p.url().absoluteString() + "\n";
    }
    testing::TemporaryDirectory temporary;
    testing::writeFile(temporary / "links.txt", links);
    // The script splits at "&" and at the first "=" before it decodes, so an escaped sign inside a
    // name cannot break a pair apart.
    testing::writeFile(temporary / "read.py", R"(import json, sys
from urllib.parse import urlsplit, unquote
out = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    parts = urlsplit(line)
    items = {}
    for piece in parts.query.split("&"):
        name, _, value = piece.partition("=")
        items[unquote(name)] = unquote(value)
    out.append([parts.hostname, parts.path, items.get("name"), items.get("coordinate"), items.get("place-id")])
print(json.dumps(out))
)");
    const auto output =
        testing::runCommand("python3 " + (temporary / "read.py").string() + " " + (temporary / "links.txt").string());
    ASSERT_TRUE(output.succeeded);
    const auto read = nlohmann::json::parse(output.output);
    // Ends the test on a mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(read.size(), places.size());
    for (std::size_t index = 0; index < places.size(); ++index) {
        const auto& p = places[index];
        SCOPED_TRACE(p.url().absoluteString());
        EXPECT_EQ(read[index][0], "maps.apple.com");
        EXPECT_EQ(read[index][1], "/place");
        EXPECT_EQ(read[index][2], *p.name);
        EXPECT_EQ(read[index][3], MarkdownMapPlace::format(p.latitude) + "," + MarkdownMapPlace::format(p.longitude));
        if (p.placeID) {
            EXPECT_EQ(read[index][4], *p.placeID);
        }
        const auto back = MarkdownMapPlace::make(p.url());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, p.name);
        EXPECT_EQ(back->placeID, p.placeID);
        // Rounding to five decimals moves a value by at most half of the last place, which is
        // 0.000005.
        EXPECT_NEAR(back->latitude, p.latitude, 0.000005);
        EXPECT_NEAR(back->longitude, p.longitude, 0.000005);
        // Stops at the first bad place, since one fault could otherwise be reported up to ten
        // thousand times.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(MarkdownVisitTimeTests, writesReadsAndShowsVisitTimes) {
    // None of the zones used below is New York, so a result that fell back to the device's zone
    // would show.
    const testing::PinnedTimeZone pinned("America/New_York", "en_US");
    const Date june = Date::fromUnix(1748781000);  // 2025-06-01T12:30:00Z
    // The same instant written in two zones: 12:30 plus 5:30 is 18:00. A zero offset is written as
    // Z, not as +00:00.
    EXPECT_EQ(MarkdownVisitTime::written(june, platform::TimeZone::named("Asia/Kolkata")), "2025-06-01T18:00:00+05:30");
    EXPECT_EQ(MarkdownVisitTime::written(june, platform::TimeZone::named("UTC")), "2025-06-01T12:30:00Z");

    struct Case {
        std::string_view text;
        std::optional<std::string> zoneOffset;  // ICU's custom zone, or none for the device's
    };
    const Case cases[] = {
        {"2025-06-01T18:00:00+05:30", "GMT+05:30"},
        {"2025-06-01T09:30:00-03:00", "GMT-03:00"},
        {"2025-06-01T12:30:00Z", "GMT"},
        {"2024-02-29T23:59:59+14:00", "GMT+14:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = MarkdownVisitTime::parse(c.text);
        ASSERT_TRUE(parsed);
        // The date command reads the same text on its own, which gives the expected seconds
        // without trusting our parser.
        const auto reference = testing::runCommand("date -d '" + std::string(c.text) + "' +%s");
        ASSERT_TRUE(reference.succeeded);
        EXPECT_EQ(parsed->first.unixSeconds(), std::stod(reference.output));
        EXPECT_EQ(parsed->second.identifier(), *c.zoneOffset);
    }
    // An offset of 14 hours is read above but 19 is refused. The colon between hours and minutes
    // is required, so neither "+0530" nor "+05-30" passes.
    EXPECT_EQ(MarkdownVisitTime::offset("x+19:00"), std::nullopt);
    EXPECT_EQ(MarkdownVisitTime::offset("+0530"), std::nullopt);
    EXPECT_EQ(MarkdownVisitTime::offset("2025-06-01T18:00:00+05-30"), std::nullopt);
    EXPECT_EQ(MarkdownVisitTime::parse("2025-06-01 18:00"), std::nullopt);
    EXPECT_EQ(MarkdownVisitTime::parse("yesterday"), std::nullopt);

    // Shown in the zone the visit was written in; the year only when it is not this year there.
    const Date now = Date::fromUnix(1751328000);  // 2025-07-01
    EXPECT_EQ(MarkdownVisitTime::display("2025-06-01T18:00:00+05:30", now, "en_US"), "Sun, Jun 1 \u00B7 6:00\u202FPM");
    // In UTC this visit already falls on 1 January 2025. Shown there it would have another day and
    // no year, so the row proves that both come from the visit's own offset.
    EXPECT_EQ(MarkdownVisitTime::display("2024-12-31T23:30:00-01:00", now, "en_US"),
              "Tue, Dec 31, 2024 \u00B7 11:30\u202FPM");
    // The locale decides the order of the date and the 24-hour clock; the time still comes from
    // the visit's offset.
    EXPECT_EQ(MarkdownVisitTime::display("2025-06-01T18:00:00+05:30", now, "de_DE"), "So., 1. Juni \u00B7 18:00");
    EXPECT_EQ(MarkdownVisitTime::display("soon", now, "en_US"), std::nullopt);
    // What was shown is remembered, but never across the turn of the year where the visit was: 30
    // seconds before midnight there, then 10 seconds after it.
    const Date beforeNewYear = Date::fromUnix(1767205770);  // 2025-12-31T23:59:30+05:30
    EXPECT_EQ(MarkdownVisitTime::display("2025-06-01T18:00:00+05:30", beforeNewYear, "en_US"),
              "Sun, Jun 1 \u00B7 6:00\u202FPM");
    // Only the current time differs from the call before. Forty seconds later it is 00:00:10 on 1
    // January 2026 at the visit's offset, though still 31 December in UTC and in New York, so a
    // remembered text tied to either of those years would wrongly leave the year out.
    EXPECT_EQ(MarkdownVisitTime::display("2025-06-01T18:00:00+05:30", beforeNewYear.addingSeconds(40), "en_US"),
              "Sun, Jun 1, 2025 \u00B7 6:00\u202FPM");
}

}  // namespace
}  // namespace tovu
