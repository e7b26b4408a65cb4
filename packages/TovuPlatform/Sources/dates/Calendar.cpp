#include "TovuPlatform/dates/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace tovu::platform {

namespace {
// ICU calendars keep mutable state, so every question gets its own.
std::unique_ptr<icu::Calendar> makeCalendar(const TimeZone& timeZone, const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier())),
                                      icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}
}  // namespace

Calendar::Calendar(TimeZone timeZone, std::string localeIdentifier)
    : timeZone_(std::move(timeZone)), localeIdentifier_(std::move(localeIdentifier)) {}

Calendar Calendar::current() { return Calendar(TimeZone::current(), currentLocaleIdentifier()); }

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

bool Calendar::isSameDay(Date date, Date other) const { return startOfDay(date) == startOfDay(other); }

std::optional<Date> Calendar::date(int year, int month, int day) const {
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!calendar) return std::nullopt;
    calendar->clear();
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
    calendar->add(UCAL_DATE, days, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(moved / 1000.0);
}

std::optional<Date> Calendar::withTimeOfDay(Date day, Date time) const {
    auto clock = makeCalendar(timeZone_, localeIdentifier_);
    auto calendar = makeCalendar(timeZone_, localeIdentifier_);
    if (!clock || !calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    clock->setTime(time.unixSeconds() * 1000.0, status);
    calendar->setTime(day.unixSeconds() * 1000.0, status);
    for (const auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND}) {
        calendar->set(field, clock->get(field, status));
    }
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate combined = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix(combined / 1000.0);
}

}  // namespace tovu::platform
