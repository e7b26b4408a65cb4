/*
 * Words reminder moments through one shared formatter lookup in which both the date and the time
 * wording end. An empty skeleton tells that lookup to use the short time style, so date swaps an
 * empty one for a default pattern before calling it. text places the moment on the calendar once
 * and joins the two results.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace tovu::MarkdownReminderWording {
namespace {

// ICU formatters are costly to make and not safe to share unlocked: one per (locale, zone,
// pattern), used under the lock.
std::string formatted(Date date, std::string_view skeleton, const platform::TimeZone& timeZone) {
    static std::mutex lock;
    static std::map<std::tuple<std::string, std::string, std::string>, std::unique_ptr<platform::DateFormatter>> cache;
    const std::string locale = platform::currentLocaleIdentifier();
    const std::lock_guard guard(lock);
    // A missing key yields a null pointer, filled just below. The locale is read on each call and
    // is part of the key, so a changed locale gets its own formatter while the older entries stay
    // in the map.
    auto& formatter = cache[{locale, timeZone.identifier(), std::string(skeleton)}];
    if (!formatter) {
        formatter = std::make_unique<platform::DateFormatter>(
            skeleton.empty() ? platform::DateFormatter::shortTime(locale, timeZone)
                             : platform::DateFormatter::fromSkeleton(skeleton, locale, timeZone));
    }
    return formatter->string(date);
}

}  // namespace

std::string date(Date date, std::string_view skeleton, const platform::TimeZone& timeZone) {
    return formatted(date, skeleton.empty() ? std::string_view("yMMMd") : skeleton, timeZone);
}

std::string shortTime(Date date, const platform::TimeZone& timeZone) { return formatted(date, "", timeZone); }

std::string text(const MarkdownReminder::Moment& moment, const platform::Calendar& calendar, Date now) {
    const auto& day = moment.day;
    const int64_t hour = moment.time ? moment.time->hour : 12;
    const int64_t minute = moment.time ? moment.time->minute : 0;
    const Date at = calendar.gregorianDate(day.year, day.month, day.day, hour, minute).value_or(now);
    // The year comes from the moment itself, not from the placed date: with now in 2025, 6 March
    // 2025 is worded without its year and 6 March 2026 with it.
    const bool sameYear = MarkdownReminder::Day::from(now, calendar).year == day.year;
    std::string out = MarkdownReminderWording::date(at, sameYear ? "EEEMMMd" : "yEEEMMMd", calendar.timeZone());
    if (moment.time) out += ", " + shortTime(at, calendar.timeZone());
    return out;
}

}  // namespace tovu::MarkdownReminderWording
