/*
 * Appends times, JSON strings and numbers to a character buffer owned by the caller, and checks
 * the text that results. The append calls can be chained, and what does not fit is dropped and
 * reported by overflowed().
 */
#include "TovuCore/Diagnostics/SignalSafeText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace tovu {
namespace {

TEST(SignalSafeText, writesISO8601WithMillisecondsInUTC) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        const char* expected;
    };
    // Checked with `date -u -d @<seconds> +%FT%T`.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {1767608430, 123'999'999, "2026-01-05T10:20:30.123Z"},
        {951782400, 5'000'000, "2000-02-29T00:00:00.005Z"},  // leap day of a century leap year
        {4107542400, 0, "2100-03-01T00:00:00.000Z"},         // 2100 is not a leap year
        {-1, 999'000'000, "1969-12-31T23:59:59.999Z"},
    };
    // The fraction is cut and not rounded: 123'999'999 ns gives .123. Nanoseconds count forward
    // from the second even before 1970, so -1 s plus 999 ms is one millisecond before midnight.
    for (const Case& c : cases) {
        char buffer[64];
        SignalSafeText text(buffer, sizeof buffer);
        EXPECT_EQ(text.appendISO8601(c.seconds, c.nanoseconds).view(), c.expected) << c.seconds;
    }
}

TEST(SignalSafeText, jsonStringsReadBackUnchanged) {
    // The NUL is added as a single character, because inside the literal it would end the string
    // early.
    const std::string original = std::string("quote \" back \\ tab \t nul ") + '\0' + " \x1f end é";
    char buffer[256];
    SignalSafeText text(buffer, sizeof buffer);
    text.appendJSONString(original);
    EXPECT_EQ(nlohmann::json::parse(text.view()).get<std::string>(), original);
}

TEST(SignalSafeText, numbersCoverTheWholeRange) {
    char buffer[64];
    SignalSafeText text(buffer, sizeof buffer);
    // The smallest int64 has no positive counterpart in its own type, so simply negating it would
    // overflow.
    text.appendSigned(std::numeric_limits<std::int64_t>::min()).append(' ');
    text.appendUnsigned(std::numeric_limits<std::uint64_t>::max()).append(' ').appendSigned(0);
    EXPECT_EQ(text.view(), "-9223372036854775808 18446744073709551615 0");
}

TEST(SignalSafeText, textThatDoesNotFitIsCutAndReported) {
    char buffer[8];
    SignalSafeText text(buffer, sizeof buffer);
    // Seven characters and the closing NUL fill the eight bytes exactly. The next character no
    // longer fits, and the text stays terminated.
    text.append("1234567");
    EXPECT_FALSE(text.overflowed());
    text.append('8');
    EXPECT_TRUE(text.overflowed());
    EXPECT_STREQ(text.c_str(), "1234567");
}

}  // namespace
}  // namespace tovu
