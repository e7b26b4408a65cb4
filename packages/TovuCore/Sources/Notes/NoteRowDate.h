#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovu {

// The compact date of note-list and file-list rows: the time for today's dates ("3:05PM"), the
// numeric date otherwise ("3/14/25").
namespace NoteRowDate {

std::string text(Date date, Date now, const platform::Calendar& calendar, std::string_view localeIdentifier);

// The same with the user's calendar and locale, each date formatted once per day and locale.
std::string cachedText(Date date, Date now);

// How many texts the cache has formatted since the process started.
std::int64_t formatCount();

}  // namespace NoteRowDate

}  // namespace tovu
