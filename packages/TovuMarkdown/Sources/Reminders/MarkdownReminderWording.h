#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"

#include <string>
#include <string_view>

// How reminder moments read on screen, in the current locale: the date fields of an ICU skeleton
// and the locale's short time style. The locale only words; which day a moment is comes from the
// Gregorian arithmetic of MarkdownReminder. Formatters are made once per locale, zone and pattern
// and shared under a lock, so these may be called from any thread.
namespace tovu {

namespace platform {
class Calendar;
class TimeZone;
}  // namespace platform

namespace MarkdownReminderWording {

// The date in the current locale for a skeleton ("EEEMMMd" gives "Fri, Mar 6").
std::string date(Date date, std::string_view skeleton, const platform::TimeZone& timeZone);
// The locale's short time style ("9:30 AM" in en_US, with U+202F before "AM").
std::string shortTime(Date date, const platform::TimeZone& timeZone);

// A moment as the popover and the chip word it: weekday, month and day, the year only when it is
// not the year of `now`, and ", " and the short time when the moment has one. A moment without a
// time is placed at noon; a moment the calendar cannot form words `now` instead.
std::string text(const MarkdownReminder::Moment& moment, const platform::Calendar& calendar, Date now);

}  // namespace MarkdownReminderWording

}  // namespace tovu
