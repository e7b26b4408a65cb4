/*
 * Formats numbers, JSON strings and dates by hand into a fixed buffer. Each kind of text ends in
 * the single-character `append`, the one place that checks the capacity and notes an overflow. The
 * date code converts days to a calendar date itself, without the C library's time functions.
 */
#include "TovuCore/Diagnostics/SignalSafeText.h"

namespace tovu {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), by whole-number arithmetic only.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Counts in years that begin in March, so that a leap day comes last and month lengths follow one
// formula. For day 0 the shifted count is 719468: era 4, day of era 135080, year of era 369, day
// of year 306, shifted month 10, which gives 1970-01-01.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    // Division truncates toward zero, so negative counts are lowered first to round down. That
    // keeps `dayOfEra` within 0 to 146096, as its unsigned type needs.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // Shifted months 10 and 11 are January and February, which already belong to the next calendar
    // year.
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

SignalSafeText& SignalSafeText::append(std::string_view text) {
    for (char character : text) {
        append(character);
    }
    return *this;
}

// A capacity of 8 takes seven characters. Once full, the text stays full until `clear()`, so what
// follows is dropped too and the result is a prefix without gaps, possibly cut inside a UTF-8
// character.
SignalSafeText& SignalSafeText::append(char character) {
    // One byte stays free for the NUL of c_str().
    if (size_ + 1 < capacity_) {
        buffer_[size_++] = character;
    } else {
        overflowed_ = true;
    }
    return *this;
}

SignalSafeText& SignalSafeText::appendUnsigned(std::uint64_t value) {
    // Twenty digits hold the largest 64-bit value. They are produced last digit first and then
    // appended backwards; the loop runs at least once, so 0 gives "0".
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        append(digits[--count]);
    }
    return *this;
}

SignalSafeText& SignalSafeText::appendSigned(std::int64_t value) {
    if (value < 0) {
        append('-');
        // Negating in unsigned arithmetic also handles the smallest value.
        return appendUnsigned(0 - static_cast<std::uint64_t>(value));
    }
    return appendUnsigned(static_cast<std::uint64_t>(value));
}

SignalSafeText& SignalSafeText::appendJSONString(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    append('"');
    for (char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            append('\\').append(character);
        } else if (byte < 0x20) {
            append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xF]);
        } else {
            append(character);
        }
    }
    return append('"');
}

SignalSafeText& SignalSafeText::appendISO8601(std::int64_t unixSeconds, std::uint32_t nanoseconds) {
    // Rounds down before 1970 too: second -1 is day -1 with 86399 as second of the day, 23:59:59
    // on 1969-12-31.
    const std::int64_t days = (unixSeconds >= 0 ? unixSeconds : unixSeconds - 86399) / 86400;
    const std::int64_t secondOfDay = unixSeconds - days * 86400;
    const CivilDate date = civilFromDays(days);
    const auto twoDigits = [this](std::uint64_t value) {
        append(static_cast<char>('0' + value / 10 % 10)).append(static_cast<char>('0' + value % 10));
    };
    appendSigned(date.year);
    append('-');
    twoDigits(date.month);
    append('-');
    twoDigits(date.day);
    append('T');
    twoDigits(static_cast<std::uint64_t>(secondOfDay / 3600));
    append(':');
    twoDigits(static_cast<std::uint64_t>(secondOfDay / 60 % 60));
    append(':');
    twoDigits(static_cast<std::uint64_t>(secondOfDay % 60));
    // Cut, not rounded: 123'999'999 nanoseconds give ".123", so the seconds never need a carry.
    const std::uint32_t milliseconds = nanoseconds / 1'000'000 % 1000;
    append('.').append(static_cast<char>('0' + milliseconds / 100));
    twoDigits(milliseconds % 100);
    return append('Z');
}

const char* SignalSafeText::c_str() {
    // The size does not change, so a later append overwrites the NUL. The buffer needs room for at
    // least one byte.
    buffer_[size_] = '\0';
    return buffer_;
}

}  // namespace tovu
