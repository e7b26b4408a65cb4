/*
 * Turns a Date into UTC text and reads such text, with or without an offset, back into a Date.
 * Both directions go through a count of days since 1970 plus the seconds within the day, using the
 * calendar types of <chrono>. The parser walks the text once from left to right: its helpers share
 * one position, move it only when they match, and the first mismatch ends the parse with none.
 */
#include "TovuPlatform/json/Iso8601.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tovu::platform {
namespace {

using namespace std::chrono;

constexpr int64_t microsPerSecond = 1'000'000;
constexpr int64_t secondsPerDay = 86'400;

// Pads with zeros on the left up to `width`; a longer value is written whole, not cut. Callers
// pass values that are not negative, since the zeros would land before a minus sign.
void appendPadded(std::string& text, int64_t value, int width) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(static_cast<std::size_t>(std::max<int64_t>(0, width - (result.ptr - buffer))), '0');
    text.append(buffer, result.ptr);
}

// A run of exactly `width` ASCII digits at `position`, advancing past it.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t width) {
    if (position + width > text.size()) return std::nullopt;
    int value = 0;
    const auto result = std::from_chars(text.data() + position, text.data() + position + width, value);
    // from_chars stops at the first character that is no digit, so "1a" read with width 2 ends
    // early and is refused.
    if (result.ec != std::errc() || result.ptr != text.data() + position + width) return std::nullopt;
    // from_chars would take a sign; the format has none.
    if (text[position] < '0' || text[position] > '9') return std::nullopt;
    position += width;
    return value;
}

// A mismatch leaves the position alone, so the parser can also use this to probe for optional
// parts such as the fraction or the offset's colon.
bool literal(std::string_view text, std::size_t& position, char expected) {
    if (position >= text.size() || text[position] != expected) return false;
    ++position;
    return true;
}

}  // namespace

std::string iso8601String(Date date, int fractionDigits) {
    if (fractionDigits < 0 || fractionDigits > 6) throw std::out_of_range("ISO 8601 fraction digits must be 0 to 6");
    // Whole microseconds first: the double holds a second's fraction only to about that, and
    // rounding there keeps 0.123 from printing as 0.122 when it is stored as 0.12299999.
    const double seconds = date.unixSeconds();
    constexpr double earliest = -62135596800.0;  // 0001-01-01T00:00:00Z
    constexpr double latest = 253402300800.0;    // 10000-01-01T00:00:00Z
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // bounds also keep the microsecond count well inside int64_t for llround.
    if (!(seconds >= earliest && seconds < latest))
        throw std::out_of_range("The date is outside the years ISO 8601 text can show");
    const auto micros = static_cast<int64_t>(std::llround(seconds * static_cast<double>(microsPerSecond)));
    // Rounds down rather than toward zero, so the fraction stays between 0 and 999,999 before 1970
    // as well. One microsecond before the epoch, micros is -1: wholeSeconds becomes -1 and
    // fraction 999,999, then days -1 and secondOfDay 86,399, which prints as 23:59:59 on
    // 1969-12-31.
    const int64_t wholeSeconds =
        micros >= 0 ? micros / microsPerSecond : -((-micros + microsPerSecond - 1) / microsPerSecond);
    const int64_t fraction = micros - wholeSeconds * microsPerSecond;
    const int64_t days =
        wholeSeconds >= 0 ? wholeSeconds / secondsPerDay : -((-wholeSeconds + secondsPerDay - 1) / secondsPerDay);
    const int64_t secondOfDay = wholeSeconds - days * secondsPerDay;
    const year_month_day day{sys_days{std::chrono::days{days}}};

    std::string text;
    text.reserve(32);
    appendPadded(text, static_cast<int>(day.year()), 4);
    text.push_back('-');
    appendPadded(text, static_cast<unsigned>(day.month()), 2);
    text.push_back('-');
    appendPadded(text, static_cast<unsigned>(day.day()), 2);
    text.push_back('T');
    appendPadded(text, secondOfDay / 3600, 2);
    text.push_back(':');
    appendPadded(text, secondOfDay / 60 % 60, 2);
    text.push_back(':');
    appendPadded(text, secondOfDay % 60, 2);
    if (fractionDigits > 0) {
        int64_t divisor = 1;
        // Cuts the fraction instead of rounding it, so it never carries into the seconds: with 3
        // digits the divisor is 1,000 and 999,999 prints as .999.
        for (int digit = fractionDigits; digit < 6; ++digit) divisor *= 10;
        text.push_back('.');
        appendPadded(text, fraction / divisor, fractionDigits);
    }
    text.push_back('Z');
    return text;
}

std::optional<Date> parseIso8601(std::string_view text) {
    std::size_t position = 0;
    const auto year = digits(text, position, 4);
    if (!year || !literal(text, position, '-')) return std::nullopt;
    const auto month = digits(text, position, 2);
    if (!month || !literal(text, position, '-')) return std::nullopt;
    const auto dayOfMonth = digits(text, position, 2);
    if (!dayOfMonth || !literal(text, position, 'T')) return std::nullopt;
    const auto hour = digits(text, position, 2);
    if (!hour || !literal(text, position, ':')) return std::nullopt;
    const auto minute = digits(text, position, 2);
    if (!minute || !literal(text, position, ':')) return std::nullopt;
    const auto second = digits(text, position, 2);
    if (!second) return std::nullopt;

    const year_month_day day{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                             std::chrono::day{static_cast<unsigned>(*dayOfMonth)}};
    // ok() refuses days the calendar lacks, such as 30 February. A leap second written as 60 is
    // refused as well.
    if (!day.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    // The fraction as nanoseconds; digits past the ninth are read and dropped.
    int64_t nanos = 0;
    if (literal(text, position, '.')) {
        const std::size_t start = position;
        // The first digit counts hundreds of millions of nanoseconds, so ".25" gives 200,000,000 +
        // 50,000,000. After nine digits the scale has divided down to 0, so a longer fraction
        // cannot overflow the sum.
        int64_t scale = 100'000'000;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            nanos += (text[position] - '0') * scale;
            scale /= 10;
            ++position;
        }
        if (position == start) return std::nullopt;
    }

    int offsetSeconds = 0;
    // A zone is required: text that ends after the seconds or the fraction gives none.
    if (!literal(text, position, 'Z')) {
        if (position >= text.size() || (text[position] != '+' && text[position] != '-')) return std::nullopt;
        const int sign = text[position++] == '-' ? -1 : 1;
        const auto offsetHours = digits(text, position, 2);
        if (!offsetHours || *offsetHours > 23) return std::nullopt;
        int offsetMinutes = 0;
        if (position < text.size()) {
            // The result is ignored because the colon is optional: "+05:30", "+0530" and "+05" all
            // pass, while "+05:" fails for want of minutes.
            literal(text, position, ':');
            const auto minutes = digits(text, position, 2);
            if (!minutes || *minutes > 59) return std::nullopt;
            offsetMinutes = *minutes;
        }
        offsetSeconds = sign * (*offsetHours * 3600 + offsetMinutes * 60);
    }
    if (position != text.size()) return std::nullopt;

    const int64_t days = sys_days{day}.time_since_epoch().count();
    // The offset is subtracted to reach UTC: 12:00 at +05:30 has an offset of 19,800 seconds and
    // becomes 06:30.
    const int64_t wholeSeconds = days * secondsPerDay + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return Date::fromUnix(static_cast<double>(wholeSeconds) + static_cast<double>(nanos) / 1e9);
}

}  // namespace tovu::platform
