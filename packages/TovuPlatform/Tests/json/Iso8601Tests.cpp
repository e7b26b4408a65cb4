/*
 * Pins the conversion between Date and ISO 8601 text in both directions, then the readers that
 * take dates and bytes out of JSON values. Most cases are built from one instant, march7, by
 * adding a fraction or an offset. Writing cuts to the digits asked for and throws
 * std::out_of_range for what it cannot write, while the readers report bad input as an empty
 * optional.
 */
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonValues.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tovu::platform {
namespace {

// Reference values from `date -u -d ... +%s`.
constexpr double march7 = 1741356309;  // 2025-03-07T14:05:09Z

TEST(Iso8601, WritesWholeSecondsMillisecondsAndFractions) {
    const Date date = Date::fromUnix(march7 + 0.123);
    EXPECT_EQ(iso8601String(Date::fromUnix(march7)), "2025-03-07T14:05:09Z");
    EXPECT_EQ(iso8601String(date), "2025-03-07T14:05:09Z");
    // 0.123 is not exact in binary, yet it prints as written.
    EXPECT_EQ(iso8601String(date, 3), "2025-03-07T14:05:09.123Z");
    // The fraction is filled with zeros to the width asked for, and cut when fewer digits are
    // wanted, as in the next line.
    EXPECT_EQ(iso8601String(date, 6), "2025-03-07T14:05:09.123000Z");
    EXPECT_EQ(iso8601String(date, 1), "2025-03-07T14:05:09.1Z");
    // Cut, not rounded: a time never reads as later than it was.
    EXPECT_EQ(iso8601String(Date::fromUnix(march7 + 0.9999), 3), "2025-03-07T14:05:09.999Z");
    // Cutting goes down, not toward zero: -1.5 is second -2 plus 0.5, hence 58.500 and not 59.500.
    EXPECT_EQ(iso8601String(Date::fromUnix(-1.5), 3), "1969-12-31T23:59:58.500Z");
    EXPECT_EQ(iso8601String(Date::fromUnix(1709208000), 0), "2024-02-29T12:00:00Z");
    // Reference dates count from 2001, which is 978307200 seconds after the Unix epoch.
    EXPECT_EQ(iso8601String(Date::fromReferenceDate(0)), "2001-01-01T00:00:00Z");
    // This and the next line are the first second of year 1 and the last of year 9999.
    EXPECT_EQ(iso8601String(Date::fromUnix(-62135596800.0)), "0001-01-01T00:00:00Z");
    EXPECT_EQ(iso8601String(Date::fromUnix(253402300799.0)), "9999-12-31T23:59:59Z");

    // One second past the last accepted one would need a five-digit year.
    EXPECT_THROW(iso8601String(Date::fromUnix(253402300800.0)), std::out_of_range);
    // NaN compares false with any bound, so a range check has to be phrased to catch it.
    EXPECT_THROW(iso8601String(Date::fromUnix(std::numeric_limits<double>::quiet_NaN())), std::out_of_range);
    EXPECT_THROW(iso8601String(date, 7), std::out_of_range);
}

TEST(Iso8601, RoundTripsEveryPrecision) {
    for (const double seconds : {march7 + 0.5, march7 + 0.001, march7 + 0.987654, -86400.25, 0.0, 978307200.75}) {
        for (const int digits : {0, 3, 6}) {
            const std::string text = iso8601String(Date::fromUnix(seconds), digits);
            const auto parsed = parseIso8601(text);
            ASSERT_TRUE(parsed) << text;
            const double step = std::pow(10.0, -digits);
            // The expected value is the time cut down to a whole step: -86400.25 with no digits
            // gives -86401. The 1e-6 inside floor keeps a quotient that lands just under a whole
            // number from losing a step.
            EXPECT_NEAR(parsed->unixSeconds(), std::floor(seconds / step + 1e-6) * step, 1e-6) << text;
            // Writing the parsed date again must give the same text, or each round trip could lose
            // another step.
            EXPECT_EQ(iso8601String(*parsed, digits), text);
        }
    }
}

TEST(Iso8601, ReadsOffsetsAndAnyFraction) {
    const struct {
        const char* text;
        double unixSeconds;
    } cases[] = {
        {"2025-03-07T14:05:09Z", march7},
        {"2025-03-07T15:05:09+01:00", march7},
        {"2025-03-07T15:05:09+0100", march7},
        {"2025-03-07T15:05:09+01", march7},
        {"2025-03-07T08:35:09-05:30", march7},
        {"2025-03-07T14:05:09.5Z", march7 + 0.5},
        {"2025-03-07T14:05:09.123456789123Z", march7 + 0.123456789},
        {"2025-03-08T00:05:09.25+10:00", march7 + 0.25},
    };
    // The offset is subtracted to reach UTC: 08:35:09-05:30 becomes 14:05:09, and 00:05 on the 8th
    // at +10:00 falls back to 14:05 on the 7th.
    for (const auto& testCase : cases) {
        const auto parsed = parseIso8601(testCase.text);
        ASSERT_TRUE(parsed) << testCase.text;
        // Doubles of this size are about 2.4e-7 apart, so fraction digits beyond the margin cannot
        // be told apart.
        EXPECT_NEAR(parsed->unixSeconds(), testCase.unixSeconds, 1e-6) << testCase.text;
    }
}

// Besides missing parts, the list has dates that do not exist (29 February 2025), a 60th second, a
// dot without digits, text after the end, and a sign where a digit belongs, which a lenient number
// reader would accept.
TEST(Iso8601, RefusesMalformedText) {
    for (const char* text :
         {"", "2025-03-07", "2025-03-07T14:05:09", "2025-03-07 14:05:09Z", "2025-03-07T14:05Z", "2025-02-29T00:00:00Z",
          "2025-13-01T00:00:00Z", "2025-03-07T24:00:00Z", "2025-03-07T14:60:00Z", "2025-03-07T14:05:60Z",
          "2025-03-07T14:05:09.Z", "2025-03-07T14:05:09+1", "2025-03-07T14:05:09+01:", "2025-03-07T14:05:09+24:00",
          "2025-03-07T14:05:09Zjunk", "+025-03-07T14:05:09Z", "2025-3-07T14:05:09Z", "2025-03-07T14:05:09z"}) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
    }
}

TEST(JsonValues, ReadsStoredDatesAndBytes) {
    const auto record = nlohmann::json::parse(R"({"created": 763049109.5, "day": 0, "when": "2025-03-07T14:05:09.500Z",
        "data": "AAEC/w==", "text": "hello", "bad": "AAEC/w="})");
    // 763049109.5 plus 978307200 is 1741356309.5, the shared instant and a half second.
    EXPECT_EQ(referenceDateFromJson(record["created"]), Date::fromUnix(march7 + 0.5));
    // Zero is a valid date, the reference instant itself, and must not be taken for a missing one.
    EXPECT_EQ(referenceDateFromJson(record["day"]), Date::fromReferenceDate(0));
    // The two date readers do not stand in for each other: one refuses text, the other refuses a
    // number.
    EXPECT_EQ(referenceDateFromJson(record["when"]), std::nullopt);
    EXPECT_EQ(iso8601FromJson(record["when"]), Date::fromUnix(march7 + 0.5));
    EXPECT_EQ(iso8601FromJson(record["created"]), std::nullopt);
    EXPECT_EQ(bytesFromJson(record["data"]), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    // One padding sign is missing, which leaves seven characters where base64 comes in groups of
    // four.
    EXPECT_EQ(bytesFromJson(record["bad"]), std::nullopt);
    EXPECT_EQ(bytesFromJson(record["day"]), std::nullopt);

    nlohmann::ordered_json written;
    written["created"] = Date::fromUnix(march7 + 0.5).referenceDateSeconds();
    EXPECT_EQ(written.dump(), R"({"created":763049109.5})");
    // Infinity is a number to nlohmann but no point in time. It is built directly because JSON
    // text cannot express it.
    EXPECT_EQ(referenceDateFromJson(nlohmann::json(std::numeric_limits<double>::infinity())), std::nullopt);
}

}  // namespace
}  // namespace tovu::platform
