/*
 * Answers calendar questions by handing moments to ICU as milliseconds since 1970 and turning its
 * answers back into seconds. startOfDay, date, addingDays and withTimeOfDay work on a fresh
 * calendar of the locale's own kind, while gregorianDate and gregorianComponents share one
 * Gregorian calendar per thread and zone. ICU calls do nothing once their status holds a failure,
 * so a method can run several in a row and check the status at the end. Failure gives no value,
 * except in startOfDay, which hands back the date it was given.
 */
#include "TovuPlatform/dates/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace tovu::platform {

namespace {
// ICU calendars keep mutable state, so every question gets its own.
std::unique_ptr<icu::Calendar> makeCalendar(const TimeZone& timeZone, const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the zone, so nothing here may delete it.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier())),
        icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// A Gregorian calendar without the Julian cut-over of 1582, so that ISO days before it convert
// the same way as the day numbers that reminder arithmetic counts. Making one (its zone above all)
// costs far more than using it, so each thread keeps one per zone; each call sets every field it
// reads, and the calendar never leaves the thread.
icu::GregorianCalendar* gregorian(const TimeZone& timeZone) {
    thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>, std::less<>> calendars;
    // The lookup puts an empty slot in the map for a new zone. A failure below leaves that slot
    // empty, so the next call tries again.
    auto& calendar = calendars[timeZone.identifier()];
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::GregorianCalendar>(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier())), icu::Locale::getRoot(),
            status);
        if (U_FAILURE(status)) return nullptr;
        // With the change-over at the lowest double, every moment lies after it and is read by
        // Gregorian rules. The calendar enters the map only after this step, so one that still has
        // the cut-over is never kept.
        made->setGregorianChange(-std::numeric_limits<double>::max(), status);
        if (U_FAILURE(status)) return nullptr;
        calendar = std::move(made);
    }
    return calendar.get();
}

UCalendarWallTimeOption wallTimeOption(Calendar::WallTime option) {
    switch (option) {
        case Calendar::WallTime::first:
            return UCAL_WALLTIME_FIRST;
        case Calendar::WallTime::nextValid:
            return UCAL_WALLTIME_NEXT_VALID;
        case Calendar::WallTime::last:
            break;
    }
    return UCAL_WALLTIME_LAST;
}

}  // namespace

Calendar::Calendar(TimeZone timeZone, std::string localeIdentifier)
    : timeZone_(std::move(timeZone)), localeIdentifier_(std::move(localeIdentifier)) {}

Calendar Calendar::current() { return Calendar(TimeZone::current(), currentLocaleIdentifier()); }

// Where daylight saving skips midnight, ICU's default moves the result forward by the gap, so the
// day starts at 01:00 for a gap of one hour.
Date Calendar::startOfDay(Date date) const {
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!calendar) return date;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.unixSeconds() * 1000.0, status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    return U_SUCCESS(status) ? Date::fromUnix(start / 1000.0) : date;
}

// Days are compared in this calendar's zone: 23:59 and 00:01 are two minutes apart but not the
// same day.
bool Calendar::isSameDay(Date date, Date other) const { return startOfDay(date) == startOfDay(other); }

std::optional<Date> Calendar::date(int year, int month, int day) const {
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!calendar) return std::nullopt;
    // A new calendar holds the current time. Without the clear, its hour, minute, second and
    // millisecond would stay in the result.
    calendar->clear();
    // ICU counts months from 0. The year is in the count of the locale's calendar: a Buddhist one
    // takes 2567 for the Gregorian 2024.
    calendar->set(year, month - 1, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(start / 1000.0);
}

std::optional<Date> Calendar::addingDays(int days, Date date) const {
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.unixSeconds() * 1000.0, status);
    // Adding to the date field keeps the wall-clock time, so one day across a spring change of one
    // hour moves the moment by 23 hours rather than 24.
    calendar->add(UCAL_DATE, days, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(moved / 1000.0);
}

std::optional<Date> Calendar::withTimeOfDay(Date day, Date time) const {
    // Two calendars are needed because one must still hold the fields of `time` while the other is
    // being changed on `day`.
    auto clock = makeCalendar(timeZone_, localeIdentifier_);
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!clock || !calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    clock->setTime(time.unixSeconds() * 1000.0, status);
    calendar->setTime(day.unixSeconds() * 1000.0, status);
    for (const auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND}) {
        calendar->set(field, clock->get(field, status));
    }
    // The loop copies down to seconds only. This drops the fraction of a second that came with
    // `day`.
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate combined = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(combined / 1000.0);
}

std::optional<Date> Calendar::gregorianDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                            WallTime skipped, WallTime repeated) const {
    // The bounds also make the narrowing casts below lossless. A day such as 30 February passes
    // here and is caught after the conversion: in 2023 it becomes 2 March, and 2 differs from 30.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59) {
        return std::nullopt;
    }
    auto* calendar = gregorian(timeZone_);
    if (!calendar) return std::nullopt;
    // The calendar is shared between calls and keeps its options, so both must be set each time or
    // the choice of the previous caller would apply.
    calendar->setSkippedWallTimeOption(wallTimeOption(skipped));
    // ICU takes only first and last for a repeated time.
    calendar->setRepeatedWallTimeOption(repeated == WallTime::first ? UCAL_WALLTIME_FIRST : UCAL_WALLTIME_LAST);
    calendar->clear();
    calendar->set(static_cast<int32_t>(year), static_cast<int32_t>(month - 1), static_cast<int32_t>(day),
                  static_cast<int32_t>(hour), static_cast<int32_t>(minute), 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate moment = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // A day past the month's end rolls over under ICU's lenient reading; that is not this day.
    if (calendar->get(UCAL_DATE, status) != day || U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(moment / 1000.0);
}

std::optional<DateComponents> Calendar::gregorianComponents(Date date) const {
    // Rounding down rather than toward zero keeps moments before 1970 in their own second: -0.5
    // becomes -1, which is 23:59:59 in UTC, not 00:00:00 of the next day.
    const double millis = std::floor(date.unixSeconds()) * 1000.0;
    // ICU's range is about ±2.8e14 years; keep far from its edges.
    if (!std::isfinite(millis) || std::fabs(millis) > 1e18) return std::nullopt;
    auto* calendar = gregorian(timeZone_);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(millis, status);
    DateComponents components;
    const int32_t era = calendar->get(UCAL_ERA, status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    // ICU counts years within an era and has no year 0. Here they run on through zero: 1 BC
    // becomes 0 and 2 BC becomes -1.
    components.year = era == icu::GregorianCalendar::BC ? 1 - static_cast<int64_t>(year) : year;
    components.month = calendar->get(UCAL_MONTH, status) + 1;
    components.day = calendar->get(UCAL_DATE, status);
    components.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    components.minute = calendar->get(UCAL_MINUTE, status);
    components.second = calendar->get(UCAL_SECOND, status);
    if (U_FAILURE(status)) return std::nullopt;
    return components;
}

}  // namespace tovu::platform
