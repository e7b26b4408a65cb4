#pragma once

#include <cstdint>

// Days of the proleptic Gregorian calendar counted from 1970-01-01 (day 0, negative before it),
// and back: pure integer arithmetic, without a calendar, zone or locale. Fields are not checked:
// a month outside 1-12 or a day past the month's end count on as the arithmetic runs, so callers
// check their days first. Callers bound the values well below 2^50 so nothing overflows.
namespace tovu::platform {

struct CivilDate {
    int64_t year = 1970, month = 1, day = 1;
    friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

constexpr int64_t floorDivision(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

constexpr int64_t civilDayNumber(int64_t year, int64_t month, int64_t day) {
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = floorDivision(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilDate civilDate(int64_t number) {
    const int64_t z = number + 719468;
    const int64_t era = floorDivision(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// 0 for Monday through 6 for Sunday; 1970-01-01 was a Thursday.
constexpr int64_t civilWeekdayFromMonday(int64_t number) { return number + 3 - floorDivision(number + 3, 7) * 7; }

}  // namespace tovu::platform
